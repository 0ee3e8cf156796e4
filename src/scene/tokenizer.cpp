// STUB: replaced by the tokenizer's implementation.
#include "scene/tokenizer.h"

#include "driver/console.h"

void tokenize(const std::string&, FILE*, FILE*, FILE*, Console&) {}
