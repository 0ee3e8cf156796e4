// STUB: replaced by the driver's implementation.
#include "driver/statistics.h"

Statistics& Statistics::operator+=(const Statistics&) { return *this; }
void print_statistics(const Statistics&, FILE*) {}
