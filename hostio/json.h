// JSON as the records write and read it (session files, the dataset description) and the
// report reads it back.
// Objects keep the order of their keys; numbers keep their text, so that 64-bit counts
// come back exactly.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hostio::json {

class Value {
  public:
    enum class Type { null, boolean, number, string, array, object };

    Value() = default;
    static Value boolean(bool b);
    static Value number(int64_t n);
    static Value number(uint64_t n);
    static Value number(double n, int decimals);
    static Value string(std::string_view s);
    static Value array();
    static Value object();
    // A string, or null when absent.
    static Value string_or_null(const std::optional<std::string>& s);

    Type type() const { return type_; }
    bool is_null() const { return type_ == Type::null; }
    bool is_string() const { return type_ == Type::string; }
    bool is_number() const { return type_ == Type::number; }
    bool is_object() const { return type_ == Type::object; }
    bool is_array() const { return type_ == Type::array; }
    bool is_bool() const { return type_ == Type::boolean; }

    bool as_bool() const { return flag_; }
    const std::string& text() const { return text_; }  // a string's value, a number's digits
    std::optional<int64_t> as_int() const;
    std::optional<double> as_double() const;  // a number's value (nothing for other types)
    const std::vector<Value>& items() const { return items_; }
    const std::vector<std::pair<std::string, Value>>& members() const { return members_; }

    // Objects: the member named key, or nullptr.
    const Value* find(std::string_view key) const;
    // Objects: sets (replacing) or appends a member; returns *this.
    Value& set(std::string_view key, Value v);
    // Arrays: appends an item.
    Value& push(Value v);

    // The text, indented by two blanks a level, ending in a line end.
    std::string dump() const;

  private:
    void dump_to(std::string& out, int depth) const;
    friend class Parser;
    Type type_ = Type::null;
    bool flag_ = false;
    std::string text_;
    std::vector<Value> items_;
    std::vector<std::pair<std::string, Value>> members_;
};

// Parses a whole text (nesting at most 64 deep); nothing, with *error naming the byte
// offset, when it is not JSON.
std::optional<Value> parse(std::string_view text, std::string* error);

// A JSON string literal; bytes that are not well-formed UTF-8 become U+FFFD.
std::string quote(std::string_view s);

}  // namespace hostio::json
