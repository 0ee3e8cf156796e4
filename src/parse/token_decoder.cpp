/*
 * Turns a block's plain token lines into fixed-size tokens, and from the first line that is not
 * plain copies the rest as text. The caller's raw flag outlives the call, so later blocks given
 * the same flag go over whole as text.
 */
#include "parse/token_decoder.h"

#include "parse/keywords.h"
#include "parse/token_line.h"

void decode_block(const char* bytes, size_t size, Token_Batch& batch, bool& raw) {
    const char* p = bytes;
    const char* const end = bytes + size;
    while (!raw && p != end) {
        // Lines are short: a loop finds the feed sooner than a call.
        const char* feed = p;
        while (feed != end && *feed != '\n') ++feed;
        Decoded_Token token;
        int code = 0;
        int line = 0;
        const char* text = nullptr;
        if (feed == end || !token_line::split(p, feed, code, line, text)) {
            raw = true;
            break;
        }
        const char* const text_end = token_line::c_string_end(text, feed);
        if (code == FLOAT_TOKEN && !token_line::quick_float(text, text_end, token.value)) {
            raw = true;
            break;
        }
        token.code = static_cast<int16_t>(code);
        token.line = static_cast<int16_t>(line);
        token.text_at = static_cast<uint32_t>(text - bytes);
        // The size shares its storage with value, so setting it for a number would overwrite the
        // number just read.
        if (code != FLOAT_TOKEN) token.text_size = static_cast<uint64_t>(text_end - text);
        batch.tokens.push_back(token);
        p = feed + 1;
    }
    // p still stands at the start of the line that failed, so that line is kept whole.
    if (raw) batch.raw.append(p, end);
}
