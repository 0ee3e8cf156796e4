#pragma once
// The token lines taken apart ahead of the parser, on a thread of their own.

#include "parse/token_pipe.h"

// Takes the blocks of lines apart into batches until the lines end (the
// batches then closed), the tokenizer stops (the batches stopped too) or
// the parser leaves. From the first line that is not plain on, the lines go
// on as raw text.
void decode_token_lines(Token_Pipe& lines, Batch_Pipe& batches);

// One block's lines into the batch, the texts' places counted from bytes;
// raw tells (and says after) whether a line before was not plain.
void decode_block(const char* bytes, size_t size, Token_Batch& batch, bool& raw);
