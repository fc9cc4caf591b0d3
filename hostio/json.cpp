#include "hostio/json.h"

#include <charconv>
#include <cmath>
#include <cstdio>

namespace hostio::json {

Value Value::boolean(bool b) {
    Value v;
    v.type_ = Type::boolean;
    v.flag_ = b;
    return v;
}

Value Value::number(int64_t n) {
    Value v;
    v.type_ = Type::number;
    v.text_ = std::to_string(n);
    return v;
}

Value Value::number(uint64_t n) {
    Value v;
    v.type_ = Type::number;
    v.text_ = std::to_string(n);
    return v;
}

Value Value::number(double n, int decimals) {
    Value v;
    v.type_ = Type::number;
    if (!std::isfinite(n)) n = 0;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.*f", decimals, n);
    v.text_ = buf;
    return v;
}

Value Value::string(std::string_view s) {
    Value v;
    v.type_ = Type::string;
    v.text_ = std::string(s);
    return v;
}

Value Value::array() {
    Value v;
    v.type_ = Type::array;
    return v;
}

Value Value::object() {
    Value v;
    v.type_ = Type::object;
    return v;
}

Value Value::string_or_null(const std::optional<std::string>& s) {
    return s ? string(*s) : Value();
}

std::optional<int64_t> Value::as_int() const {
    if (type_ != Type::number) return std::nullopt;
    int64_t n = 0;
    auto [p, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), n);
    if (ec != std::errc() || p != text_.data() + text_.size()) return std::nullopt;
    return n;
}

std::optional<double> Value::as_double() const {
    if (type_ != Type::number) return std::nullopt;
    double d = 0;
    auto [p, ec] = std::from_chars(text_.data(), text_.data() + text_.size(), d);
    if (ec != std::errc() || p != text_.data() + text_.size()) return std::nullopt;
    return d;
}

const Value* Value::find(std::string_view key) const {
    for (const auto& [k, v] : members_)
        if (k == key) return &v;
    return nullptr;
}

Value& Value::set(std::string_view key, Value v) {
    for (auto& [k, old] : members_) {
        if (k == key) {
            old = std::move(v);
            return *this;
        }
    }
    members_.emplace_back(std::string(key), std::move(v));
    return *this;
}

Value& Value::push(Value v) {
    items_.push_back(std::move(v));
    return *this;
}

namespace {

// Length of the well-formed UTF-8 sequence at s[i], or 0.
size_t utf8_length(std::string_view s, size_t i) {
    const auto b = [&](size_t k) { return uint8_t(s[k]); };
    const uint8_t c = b(i);
    size_t n;
    uint32_t cp;
    if (c < 0x80) return 1;
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
        cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        cp = c & 0x0F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        cp = c & 0x07;
    } else {
        return 0;
    }
    if (i + n > s.size()) return 0;
    for (size_t k = 1; k < n; ++k) {
        if ((b(i + k) & 0xC0) != 0x80) return 0;
        cp = cp << 6 | (b(i + k) & 0x3F);
    }
    if ((n == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
        (n == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
        return 0;
    return n;
}

void put_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string quote(std::string_view s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const uint8_t c = uint8_t(s[i]);
        switch (c) {
            case '"':
                out += "\\\"";
                ++i;
                continue;
            case '\\':
                out += "\\\\";
                ++i;
                continue;
            case '\n':
                out += "\\n";
                ++i;
                continue;
            case '\r':
                out += "\\r";
                ++i;
                continue;
            case '\t':
                out += "\\t";
                ++i;
                continue;
            default:
                break;
        }
        if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
            continue;
        }
        const size_t n = utf8_length(s, i);
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(s.substr(i, n));
            i += n;
        }
    }
    out += '"';
    return out;
}

void Value::dump_to(std::string& out, int depth) const {
    const std::string inner(size_t(2 * (depth + 1)), ' ');
    const std::string outer(size_t(2 * depth), ' ');
    switch (type_) {
        case Type::null:
            out += "null";
            break;
        case Type::boolean:
            out += flag_ ? "true" : "false";
            break;
        case Type::number:
            out += text_;
            break;
        case Type::string:
            out += quote(text_);
            break;
        case Type::array: {
            if (items_.empty()) {
                out += "[]";
                break;
            }
            // Arrays of plain values stay on one line.
            bool flat = true;
            for (const Value& v : items_)
                flat = flat && v.type_ != Type::array && v.type_ != Type::object;
            out += flat ? "[" : "[\n";
            for (size_t i = 0; i < items_.size(); ++i) {
                if (!flat) out += inner;
                items_[i].dump_to(out, depth + 1);
                if (i + 1 < items_.size()) out += flat ? ", " : ",\n";
            }
            if (!flat) out += "\n" + outer;
            out += "]";
            break;
        }
        case Type::object: {
            if (members_.empty()) {
                out += "{}";
                break;
            }
            out += "{\n";
            for (size_t i = 0; i < members_.size(); ++i) {
                out += inner + quote(members_[i].first) + ": ";
                members_[i].second.dump_to(out, depth + 1);
                if (i + 1 < members_.size()) out += ",";
                out += "\n";
            }
            out += outer + "}";
            break;
        }
    }
}

std::string Value::dump() const {
    std::string out;
    dump_to(out, 0);
    out += "\n";
    return out;
}

class Parser {
  public:
    explicit Parser(std::string_view t) : t_(t) {}

    std::optional<Value> whole(std::string* error) {
        auto v = value(0);
        skip();
        if (v && i_ != t_.size()) v.reset(), why_ = "text after the value";
        if (!v && error) *error = "not JSON at byte " + std::to_string(i_) + ": " + why_;
        return v;
    }

  private:
    void skip() {
        while (i_ < t_.size() &&
               (t_[i_] == ' ' || t_[i_] == '\t' || t_[i_] == '\n' || t_[i_] == '\r'))
            ++i_;
    }

    bool literal(std::string_view word) {
        if (t_.substr(i_, word.size()) != word) return false;
        i_ += word.size();
        return true;
    }

    std::optional<Value> fail(const char* why) {
        why_ = why;
        return std::nullopt;
    }

    std::optional<Value> value(int depth) {
        if (depth > 64) return fail("nested too deep");
        skip();
        if (i_ >= t_.size()) return fail("unexpected end");
        const char c = t_[i_];
        if (c == '{') return object(depth);
        if (c == '[') return array(depth);
        if (c == '"') {
            auto s = string();
            if (!s) return std::nullopt;
            return Value::string(*s);
        }
        if (literal("true")) return Value::boolean(true);
        if (literal("false")) return Value::boolean(false);
        if (literal("null")) return Value();
        if (c == '-' || (c >= '0' && c <= '9')) return number();
        return fail("unexpected character");
    }

    std::optional<Value> number() {
        const size_t start = i_;
        if (t_[i_] == '-') ++i_;
        auto digits = [&] {
            const size_t from = i_;
            while (i_ < t_.size() && t_[i_] >= '0' && t_[i_] <= '9') ++i_;
            return i_ > from;
        };
        if (!digits()) return fail("a number needs digits");
        if (i_ < t_.size() && t_[i_] == '.') {
            ++i_;
            if (!digits()) return fail("a number needs digits after the point");
        }
        if (i_ < t_.size() && (t_[i_] == 'e' || t_[i_] == 'E')) {
            ++i_;
            if (i_ < t_.size() && (t_[i_] == '+' || t_[i_] == '-')) ++i_;
            if (!digits()) return fail("a number needs digits in its exponent");
        }
        Value v;
        v.type_ = Value::Type::number;
        v.text_ = std::string(t_.substr(start, i_ - start));
        return v;
    }

    std::optional<uint32_t> hex4() {
        if (i_ + 4 > t_.size()) return std::nullopt;
        uint32_t v = 0;
        for (int k = 0; k < 4; ++k) {
            const char c = t_[i_++];
            v <<= 4;
            if (c >= '0' && c <= '9')
                v |= uint32_t(c - '0');
            else if (c >= 'a' && c <= 'f')
                v |= uint32_t(c - 'a' + 10);
            else if (c >= 'A' && c <= 'F')
                v |= uint32_t(c - 'A' + 10);
            else
                return std::nullopt;
        }
        return v;
    }

    std::optional<std::string> string() {
        ++i_;  // the quote
        std::string out;
        while (i_ < t_.size()) {
            const char c = t_[i_];
            if (c == '"') {
                ++i_;
                return out;
            }
            if (uint8_t(c) < 0x20) {
                why_ = "a control character in a string";
                return std::nullopt;
            }
            if (c != '\\') {
                out += c;
                ++i_;
                continue;
            }
            if (++i_ >= t_.size()) break;
            const char e = t_[i_++];
            switch (e) {
                case '"':
                case '\\':
                case '/':
                    out += e;
                    break;
                case 'b':
                    out += '\b';
                    break;
                case 'f':
                    out += '\f';
                    break;
                case 'n':
                    out += '\n';
                    break;
                case 'r':
                    out += '\r';
                    break;
                case 't':
                    out += '\t';
                    break;
                case 'u': {
                    auto cp = hex4();
                    if (!cp) {
                        why_ = "a bad \\u escape";
                        return std::nullopt;
                    }
                    if (*cp >= 0xD800 && *cp <= 0xDBFF && t_.substr(i_, 2) == "\\u") {
                        i_ += 2;
                        auto low = hex4();
                        if (!low || *low < 0xDC00 || *low > 0xDFFF) {
                            why_ = "a bad surrogate pair";
                            return std::nullopt;
                        }
                        *cp = 0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00);
                    } else if (*cp >= 0xD800 && *cp <= 0xDFFF) {
                        *cp = 0xFFFD;
                    }
                    put_utf8(out, *cp);
                    break;
                }
                default:
                    why_ = "an unknown escape";
                    return std::nullopt;
            }
        }
        why_ = "a string without its end";
        return std::nullopt;
    }

    std::optional<Value> array(int depth) {
        ++i_;
        Value v = Value::array();
        skip();
        if (i_ < t_.size() && t_[i_] == ']') {
            ++i_;
            return v;
        }
        for (;;) {
            auto item = value(depth + 1);
            if (!item) return std::nullopt;
            v.items_.push_back(std::move(*item));
            skip();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == ']') {
                ++i_;
                return v;
            }
            return fail("expected , or ] in an array");
        }
    }

    std::optional<Value> object(int depth) {
        ++i_;
        Value v = Value::object();
        skip();
        if (i_ < t_.size() && t_[i_] == '}') {
            ++i_;
            return v;
        }
        for (;;) {
            skip();
            if (i_ >= t_.size() || t_[i_] != '"') return fail("expected a key");
            auto key = string();
            if (!key) return std::nullopt;
            skip();
            if (i_ >= t_.size() || t_[i_] != ':') return fail("expected : after a key");
            ++i_;
            auto item = value(depth + 1);
            if (!item) return std::nullopt;
            v.members_.emplace_back(std::move(*key), std::move(*item));
            skip();
            if (i_ < t_.size() && t_[i_] == ',') {
                ++i_;
                continue;
            }
            if (i_ < t_.size() && t_[i_] == '}') {
                ++i_;
                return v;
            }
            return fail("expected , or } in an object");
        }
    }

    std::string_view t_;
    size_t i_ = 0;
    const char* why_ = "";
};

std::optional<Value> parse(std::string_view text, std::string* error) {
    return Parser(text).whole(error);
}

}  // namespace hostio::json
