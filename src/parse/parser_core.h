#pragma once
// The parser's state and machinery: the current token with one token of
// push-back, the table of declared identifiers, the readers of floats,
// vectors and colours, and the error reports. The grammar itself is spread
// over parse_objects.cpp, parse_texture.cpp and parse_statements.cpp.

#include <array>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <variant>

#include "core/colour.h"
#include "core/vector.h"
#include "parse/char_reader.h"
#include "parse/keywords.h"
#include "parse/token_pipe.h"

struct Scene;
struct Console;
struct Record;
struct Shape;
struct Object;
struct Scene_Object;
struct Composite;
struct CSG_Shape;
struct View_Point;
struct Texture;
struct Colour_Map;

inline constexpr int TOKEN_LINE_LIMIT =
    149;  // characters of text kept from a token line (not a file marker)
inline constexpr int MAX_CONSTANTS = 249;  // declared identifiers, numbered 1 to 249
inline constexpr int MAX_NESTING = 1000;   // CSG shapes and composites inside each other

enum Constant_Kind : int16_t {
    NO_CONSTANT = -1,  // entry made by DECLARE whose value is not read yet
    OBJECT_CONSTANT = 0,
    VIEW_POINT_CONSTANT = 1,
    VECTOR_CONSTANT = 2,
    FLOAT_CONSTANT = 3,
    COLOUR_CONSTANT = 4,
    QUADRIC_CONSTANT = 5,
    SPHERE_CONSTANT = 6,
    PLANE_CONSTANT = 7,
    TRIANGLE_CONSTANT = 8,
    SMOOTH_TRIANGLE_CONSTANT = 9,
    INTERSECTION_CONSTANT = 10,
    UNION_CONSTANT = 11,
    DIFFERENCE_CONSTANT = 12,
    COMPOSITE_CONSTANT = 13,
    TEXTURE_CONSTANT = 14,
};

// PHONGSIZE and ROUGHNESS are kept within these bounds wherever they are set.
inline double clamp_phong_size(double v) { return v < 1.0 ? 1.0 : (v > 100.0 ? 100.0 : v); }
inline double clamp_roughness(double v) { return v > 1.0 ? 1.0 : (v < 0.001 ? 0.001 : v); }

// Objects, composites, shapes and view points are all Records.
using Constant_Value = std::variant<std::monostate, Record*, Vector*, double*, Colour*, Texture*>;

struct Constant {
    int16_t identifier_number = 0;
    int16_t kind = NO_CONSTANT;
    Constant_Value value;
};

struct Constant_Table {
    std::array<Constant, MAX_CONSTANTS + 1> entries{};  // entry 0 unused
    int16_t count = 0;
};

struct Token {
    int16_t code = END_OF_FILE_TOKEN;
    int16_t line = 0;
    std::string text;
    double value = 0.0;
    int16_t identifier_number = 0;
};

class Parser {
  public:
    Parser(FILE* token_file, Scene& scene, Console& console);
    // The token lines as the blocks of the source give them.
    Parser(Block_Source& token_lines, Scene& scene, Console& console);
    // The token lines taken apart in batches.
    Parser(Batch_Pipe& batches, Scene& scene, Console& console);

    // Whole parse: set-up, statements until the stream ends, the degenerate check.
    void parse();

    // --- machinery ---
    // The next token: most often the next one of the batch taken apart.
    void get_token() {
        if (pushed_back_) {
            pushed_back_ = false;
            return;
        }
        if (batch_at_ < batch_.tokens.size() && batch_.tokens[batch_at_].code != INCLUDE_TOKEN) {
            take_decoded(batch_.tokens[batch_at_++]);
            return;
        }
        get_token_in_turn();
    }
    void unget_token() { pushed_back_ = true; }
    const Token& token() const { return token_; }
    const std::string& file_name() const { return file_name_; }

    int find_constant() const;
    double parse_float();
    void parse_vector(Vector& v);
    void parse_colour(Colour& c);

    [[noreturn]] void expected_error(int code) const;
    [[noreturn]] void wrong_type_error() const;
    [[noreturn]] void undeclared_error() const;
    [[noreturn]] void parse_fatal(const std::string& message) const;

    template <class T>
    static void add_to_list(T* item, T*& item_next, T*& head) {
        item_next = head;
        head = item;
    }

    // --- grammar ---
    Object* parse_object();
    Scene_Object* parse_placed_object();  // an object read for a list
    Composite* parse_composite();
    Shape* parse_shape(Object* owner);
    Shape* parse_simple_shape(int keyword);  // body after SPHERE, PLANE, ...
    CSG_Shape* parse_csg(int keyword, Object* owner);
    Texture* parse_texture(Texture* start);
    Colour_Map* parse_colour_map();
    void parse_view_point(View_Point& vp);
    void parse_fog();
    void parse_declare();

    bool degenerate_triangles() const { return degenerate_; }

  private:
    // The declared entry for the current identifier token, of one of the given
    // kinds (checked in that order of reports: undeclared, then wrong type).
    const Constant& resolve(int kind) const { return resolve_range(kind, kind); }
    const Constant& resolve_range(int first_kind, int last_kind) const;
    Record* copy_declared(int first_kind, int last_kind);

    // Runs an allocation; running out of memory becomes parse_fatal(message).
    template <class F>
    auto allocate(const char* message, F&& make) const {
        try {
            return make();
        } catch (const std::bad_alloc&) {
            parse_fatal(message);
        }
    }

    // The raw text of the batches, once they hold no more tokens taken apart.
    class Raw_Source final : public Block_Source {
      public:
        explicit Raw_Source(Parser& parser) : parser_(parser) {}
        bool next_block(const char*& data, size_t& size) override;

      private:
        Parser& parser_;
    };

    // Token file reading.
    void get_token_in_turn();
    bool next_decoded();  // the next token taken apart into token_, or false at the end
    // A token taken apart into token_. Only an identifier's text and a
    // string's are read, so only theirs is kept.
    void take_decoded(const Decoded_Token& t) {
        token_.line = t.line;
        if (t.code == FLOAT_TOKEN) {
            token_.value = t.value;
            token_.code = FLOAT_TOKEN;
        } else if (t.code > 120) {
            token_.text.assign(batch_.lines.bytes.data() + t.text_at, t.text_size);
            token_.code = IDENTIFIER_TOKEN;
            token_.identifier_number = static_cast<int16_t>(t.code - 120);
        } else {
            if (t.code == STRING_TOKEN)
                token_.text.assign(batch_.lines.bytes.data() + t.text_at, t.text_size);
            token_.code = t.code;
        }
    }
    bool read_line();  // one line into token_; false when the stream has ended
    bool read_int(int& result);
    void end_stream();
    [[noreturn]] void report_error(const std::string& second_part) const;
    bool read_text(std::string& text, bool whole);
    bool read_plain_line(int& code, int& line, const char*& text, const char*& text_end);

    // Counts one more level of CSG or composite nesting for its lifetime; a
    // deeper scene ends the run instead of the stack.
    struct Nesting {
        Parser& parser;
        explicit Nesting(Parser& p);
        ~Nesting() { parser.depth_--; }
    };

    void apply_shape_items(Record* r, int end_keyword, bool csg);
    // TRANSLATE, ROTATE and SCALE, and INVERSE where the record takes it, as
    // the current token: true when it was one of them, applied to the record.
    bool transform_item(Record* r, bool takes_inverse);
    // The lighting values that a texture and an object take alike (AMBIENT,
    // BRILLIANCE, DIFFUSE, IOR, PHONG, PHONGSIZE, REFLECTION, REFRACTION,
    // ROUGHNESS, SPECULAR) as the current token: true when it was one, its
    // value read and then stored in the texture that texture_to_change gives.
    bool lighting_item(Texture* (*texture_to_change)(void*), void* owner);
    void parse_bounds(Shape*& bounding_shapes, Object* owner);
    void parse_imagemap(Texture* t);

    Batch_Pipe* batches_ = nullptr;  // when the lines come taken apart
    Token_Batch batch_;
    size_t batch_at_ = 0;     // the next token of batch_
    bool raw_given_ = false;  // batch_'s raw text went to the reader
    bool raw_ = false;        // the rest is raw text, read line by line
    Raw_Source raw_source_{*this};
    Char_Reader reader_;     // of the token lines
    std::string line_text_;  // read_line's text, its room kept from line to line
    Scene& scene_;
    Console& console_;
    Token token_;
    bool pushed_back_ = false;
    bool ended_ = false;
    std::string file_name_;
    Constant_Table constants_;
    Texture* default_texture_ = nullptr;
    Object* look_ = nullptr;  // the look of the latest triangle object
    bool degenerate_ = false;
    int depth_ = 0;
};
