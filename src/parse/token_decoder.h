#pragma once
// Token lines taken apart ahead of the parser.

#include "parse/token_pipe.h"

// One block's lines into the batch, the texts' places counted from bytes;
// raw tells (and says after) whether a line before was not plain.
void decode_block(const char* bytes, size_t size, Token_Batch& batch, bool& raw);
