#include "archive/writer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "archive/crc32.h"
#include "archive/crypt.h"
#include "archive/implode_encoder.h"
#include "hostio/system.h"

namespace archive {

namespace {

void random_bytes(uint8_t* out, size_t n) {
    if (const int err = hostio::random_bytes(out, n); err != 0)
        throw WriteError(std::string("no random bytes for the encryption header: ") +
                         std::strerror(err));
}

void put16(std::vector<uint8_t>& out, uint32_t v) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}
uint32_t get16(std::span<const uint8_t> b, size_t at) {
    return b[at] | (uint32_t{b[at + 1]} << 8);
}
uint32_t get32(std::span<const uint8_t> b, size_t at) {
    return get16(b, at) | (get16(b, at + 2) << 16);
}

// What the layout checks need of a member.
struct Entry {
    const std::string* name;
    uint64_t data_size;
};

void check_members(const std::vector<Entry>& members) {
    if (members.empty()) throw WriteError("an archive needs at least one member");
    if (members.size() > static_cast<size_t>(kMaxMembers)) {
        throw WriteError("an archive holds at most 8189 members");
    }
    std::vector<std::string> names;
    names.reserve(members.size());
    for (const Entry& m : members) {
        const std::string& name = *m.name;
        if (name.empty()) throw WriteError("empty member name");
        if (name.size() > kMaxNameLength)
            throw WriteError("member name longer than 4096 bytes: " + name.substr(0, 40) + "...");
        if (name.find('\0') != std::string::npos) throw WriteError("member name with a NUL byte");
        if (m.data_size > 0xFFFFFFFFu) throw WriteError("member too large: " + name);
        names.push_back(upper_name(name));
    }
    std::sort(names.begin(), names.end());
    const auto dup = std::adjacent_find(names.begin(), names.end());
    if (dup != names.end())
        throw WriteError("two members named " + *dup + " (names ignore letter case)");
}

std::vector<Entry> entries_of(const std::vector<EncodedMember>& members) {
    std::vector<Entry> out;
    for (const EncodedMember& m : members) out.push_back({&m.name, m.data.size()});
    return out;
}

// Byte-wise comparison of unsigned byte values, as the reader sorts.
bool name_less(const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        return static_cast<uint8_t>(x) < static_cast<uint8_t>(y);
    });
}

// The order of the directory: by upper-cased name. Returns indexes into members.
std::vector<size_t> directory_order(const std::vector<Entry>& members) {
    std::vector<size_t> order(members.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
        return name_less(upper_name(*members[a].name), upper_name(*members[b].name));
    });
    return order;
}

// Count, total length and directory of members in directory order; checks the total.
std::vector<uint8_t> archive_head(const std::vector<Entry>& sorted) {
    uint64_t total = 6;
    for (const Entry& m : sorted) total += 6 + m.name->size() + 16 + m.data_size;
    if (total > 0xFFFFFFFFu) throw WriteError("archive would reach 4 GiB");
    std::vector<uint8_t> out;
    put16(out, static_cast<uint32_t>(sorted.size()));
    put32(out, static_cast<uint32_t>(total));
    uint32_t offset = 6;
    for (const Entry& m : sorted) offset += static_cast<uint32_t>(6 + m.name->size());
    for (const Entry& m : sorted) {
        put32(out, offset);
        put16(out, static_cast<uint32_t>(m.name->size()));
        out.insert(out.end(), m.name->begin(), m.name->end());
        offset += static_cast<uint32_t>(16 + m.data_size);
    }
    return out;
}

std::vector<uint8_t> member_header(uint64_t data_size, uint32_t content_size, uint32_t crc,
                                   uint16_t bit_flag, uint16_t method) {
    std::vector<uint8_t> out;
    put32(out, static_cast<uint32_t>(data_size));
    put32(out, content_size);
    put32(out, crc);
    put16(out, bit_flag);
    put16(out, method);
    return out;
}

// Encrypts what passes through it, after the encryption header.
class EncryptingSink final : public Sink {
  public:
    EncryptingSink(Sink& out, const std::string& password, uint32_t crc) : out_(out) {
        for (char c : password) keys_.update(static_cast<uint8_t>(c));
        uint8_t header[kEncryptionHeader];
        random_bytes(header, 10);
        // The last two header bytes are the top half of the content's CRC: the reader
        // checks both to tell a wrong password.
        header[10] = static_cast<uint8_t>(crc >> 16);
        header[11] = static_cast<uint8_t>(crc >> 24);
        write(header, sizeof header);
    }
    void write(const uint8_t* data, size_t size) override {
        while (size > 0) {
            const size_t n = std::min(size, sizeof buf_);
            for (size_t i = 0; i < n; ++i) buf_[i] = keys_.encrypt(data[i]);
            out_.write(buf_, n);
            data += n;
            size -= n;
        }
    }

  private:
    Sink& out_;
    CryptKeys keys_;
    uint8_t buf_[16384];
};

class VectorSink final : public Sink {
  public:
    explicit VectorSink(std::vector<uint8_t>& out) : out_(out) {}
    void write(const uint8_t* data, size_t size) override {
        out_.insert(out_.end(), data, data + size);
    }

  private:
    std::vector<uint8_t>& out_;
};

// Runs `use` over the content in order, a piece at a time; returns the CRC-32 of it.
template <class Use>
uint32_t each_piece(const Content& content, Use&& use) {
    uint32_t reg = 0xFFFFFFFFu;
    const std::span<const uint8_t> memory = content.memory();
    if (!memory.empty() || content.size() == 0) {
        use(memory.data(), memory.size());
        return ~crc32_update(reg, memory.data(), memory.size());
    }
    std::vector<uint8_t> buf(size_t{1} << 18);
    for (uint64_t at = 0; at < content.size();) {
        const size_t n = static_cast<size_t>(std::min<uint64_t>(buf.size(), content.size() - at));
        content.read(at, buf.data(), n);
        use(buf.data(), n);
        reg = crc32_update(reg, buf.data(), n);
        at += n;
    }
    return ~reg;
}

// A member as planned for writing: what its header says, and how its data are made.
struct Planned {
    std::string name;
    const Content* content = nullptr;
    uint16_t method = kMethodStored;
    uint16_t bit_flag = 0;
    uint32_t crc32 = 0;
    uint32_t content_size = 0;
    uint64_t data_size = 0;
    std::optional<ImplodePlan> plan;  // for an imploded member
};

Planned plan_member(const std::string& name, const Content& content, const WriteOptions& options,
                    MemoryBudget& budget) {
    if (content.size() > kMaxContent) throw WriteError("member of 2 GiB or more: " + name);
    if (options.window != 0 && options.window != 4096 && options.window != 8192) {
        throw WriteError("window must be 4096 or 8192");
    }
    Planned m;
    m.name = name;
    m.content = &content;
    m.content_size = static_cast<uint32_t>(content.size());
    m.crc32 = each_piece(content, [](const uint8_t*, size_t) {});
    m.data_size = content.size();
    if (options.method != MethodChoice::stored) {
        std::vector<ImplodeSettings> candidates;
        auto add = [&](uint16_t window, bool tree) {
            ImplodeSettings s;
            s.window = window;
            s.literal_tree = tree;
            s.threads = options.threads;
            s.budget = &budget;
            candidates.push_back(s);
        };
        const bool tree_given = options.literal_tree != TreeChoice::automatic;
        const bool tree = options.literal_tree == TreeChoice::yes;
        if (options.window != 0 && tree_given) {
            add(options.window, tree);
        } else if (options.window != 0) {
            add(options.window, options.window == 8192);
        } else if (tree_given) {
            add(tree ? 8192 : 4096, tree);
        } else {
            // The two pairs every decoder reads alike. Large members nearly always
            // gain from the literal tree; small ones are tried both ways.
            add(8192, true);
            if (content.size() <= 32 * 1024) add(4096, false);
        }
        ImplodePlan plan(content, candidates);
        if (options.method == MethodChoice::implode || plan.size() < content.size()) {
            m.method = kMethodImploded;
            m.bit_flag = plan.bit_flag();
            m.data_size = plan.size();
            m.plan.emplace(std::move(plan));
        }
    }
    if (options.password) {
        m.data_size += kEncryptionHeader;
        m.bit_flag |= kFlagEncrypted;
    }
    return m;
}

// The member's data (encrypted when asked), data_size bytes.
void write_data(Planned& m, const WriteOptions& options, Sink& out) {
    std::optional<EncryptingSink> encrypting;
    Sink* to = &out;
    if (options.password) to = &encrypting.emplace(out, *options.password, m.crc32);
    uint32_t crc;
    if (m.plan) {
        crc = m.plan->write(*to);
        m.plan.reset();  // what it kept goes back to the budget
    } else {
        crc = each_piece(*m.content, [&](const uint8_t* p, size_t n) { to->write(p, n); });
    }
    if (crc != m.crc32) throw WriteError(m.name + ": content changed while it was read");
}

}  // namespace

std::string upper_name(const std::string& name) {
    std::string u = name;
    for (char& c : u) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return u;
}

EncodedMember encode_member(const std::string& name, std::span<const uint8_t> content,
                            const WriteOptions& options) {
    const MemoryContent source(content);
    MemoryBudget budget(options.keep_bytes);
    Planned p = plan_member(name, source, options, budget);
    EncodedMember m;
    m.name = name;
    m.method = p.method;
    m.bit_flag = p.bit_flag;
    m.crc32 = p.crc32;
    m.content_size = p.content_size;
    m.data.reserve(static_cast<size_t>(p.data_size));
    VectorSink sink(m.data);
    write_data(p, options, sink);
    return m;
}

std::vector<uint8_t> build_archive(std::vector<EncodedMember> members) {
    const std::vector<Entry> entries = entries_of(members);
    check_members(entries);
    const std::vector<size_t> order = directory_order(entries);
    std::vector<Entry> sorted;
    for (size_t i : order) sorted.push_back(entries[i]);
    std::vector<uint8_t> out = archive_head(sorted);
    for (size_t i : order) {
        const EncodedMember& m = members[i];
        const std::vector<uint8_t> h =
            member_header(m.data.size(), m.content_size, m.crc32, m.bit_flag, m.method);
        out.insert(out.end(), h.begin(), h.end());
        out.insert(out.end(), m.data.begin(), m.data.end());
    }
    return out;
}

void write_archive(const std::vector<MemberSource>& members, const WriteOptions& options,
                   Sink& out) {
    MemoryBudget budget(options.keep_bytes);
    std::vector<Planned> planned;
    planned.reserve(members.size());
    std::vector<Entry> entries;
    for (const MemberSource& s : members) {
        if (!s.content) throw WriteError("member without content: " + s.name);
        planned.push_back(plan_member(s.name, *s.content, options, budget));
    }
    for (const Planned& p : planned) entries.push_back({&p.name, p.data_size});
    check_members(entries);
    const std::vector<size_t> order = directory_order(entries);
    std::vector<Entry> sorted;
    for (size_t i : order) sorted.push_back(entries[i]);
    const std::vector<uint8_t> head = archive_head(sorted);
    out.write(head.data(), head.size());
    for (size_t i : order) {
        Planned& p = planned[i];
        const std::vector<uint8_t> h =
            member_header(p.data_size, p.content_size, p.crc32, p.bit_flag, p.method);
        out.write(h.data(), h.size());
        write_data(p, options, out);
    }
}

std::vector<uint8_t> build_zip(const std::vector<EncodedMember>& members) {
    check_members(entries_of(members));
    // A fixed time stamp, 1994-03-21 14:00:00, keeps the output reproducible.
    constexpr uint16_t kDosTime = 14 << 11;
    constexpr uint16_t kDosDate = ((1994 - 1980) << 9) | (3 << 5) | 21;
    std::vector<uint8_t> out;
    std::vector<uint8_t> central;
    for (const EncodedMember& m : members) {
        const uint64_t local = out.size();
        if (local + 30 + m.name.size() + m.data.size() > 0xFFFFFFFFu)
            throw WriteError(".zip would reach 4 GiB");
        const uint16_t needed = (m.bit_flag & kFlagEncrypted) ? 20 : 10;
        put32(out, 0x04034b50u);
        put16(out, needed);
        put16(out, m.bit_flag);
        put16(out, m.method);
        put16(out, kDosTime);
        put16(out, kDosDate);
        put32(out, m.crc32);
        put32(out, static_cast<uint32_t>(m.data.size()));
        put32(out, m.content_size);
        put16(out, static_cast<uint32_t>(m.name.size()));
        put16(out, 0);
        out.insert(out.end(), m.name.begin(), m.name.end());
        out.insert(out.end(), m.data.begin(), m.data.end());

        put32(central, 0x02014b50u);
        put16(central, 20);  // made by: version 2.0, MS-DOS attributes
        put16(central, needed);
        put16(central, m.bit_flag);
        put16(central, m.method);
        put16(central, kDosTime);
        put16(central, kDosDate);
        put32(central, m.crc32);
        put32(central, static_cast<uint32_t>(m.data.size()));
        put32(central, m.content_size);
        put16(central, static_cast<uint32_t>(m.name.size()));
        put16(central, 0);  // extra field
        put16(central, 0);  // comment
        put16(central, 0);  // disk
        put16(central, 0);  // internal attributes
        put32(central, 0);  // external attributes
        put32(central, static_cast<uint32_t>(local));
        central.insert(central.end(), m.name.begin(), m.name.end());
    }
    const uint64_t central_at = out.size();
    if (central_at + central.size() + 22 > 0xFFFFFFFFu) throw WriteError(".zip would reach 4 GiB");
    out.insert(out.end(), central.begin(), central.end());
    put32(out, 0x06054b50u);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<uint32_t>(members.size()));
    put16(out, static_cast<uint32_t>(members.size()));
    put32(out, static_cast<uint32_t>(central.size()));
    put32(out, static_cast<uint32_t>(central_at));
    put16(out, 0);
    return out;
}

std::vector<EncodedMember> split_archive(std::span<const uint8_t> file) {
    auto need = [&](uint64_t at, uint64_t len, const char* what) {
        if (at + len > file.size()) throw WriteError(std::string("archive ends inside ") + what);
    };
    need(0, 6, "its count");
    const int16_t count = static_cast<int16_t>(get16(file, 0));
    if (count < 1 || count > kMaxMembers)
        throw WriteError("member count out of range: " + std::to_string(count));
    std::vector<EncodedMember> members(static_cast<size_t>(count));
    size_t at = 6;
    std::vector<uint32_t> offsets;
    for (EncodedMember& m : members) {
        need(at, 6, "the directory");
        offsets.push_back(get32(file, at));
        const uint32_t len = get16(file, at + 4);
        need(at + 6, len, "a member name");
        m.name.assign(reinterpret_cast<const char*>(file.data() + at + 6), len);
        at += 6 + len;
    }
    for (size_t i = 0; i < members.size(); ++i) {
        EncodedMember& m = members[i];
        const uint64_t h = offsets[i];
        need(h, 16, "a member header");
        const uint32_t csize = get32(file, h);
        m.content_size = get32(file, h + 4);
        m.crc32 = get32(file, h + 8);
        m.bit_flag = static_cast<uint16_t>(get16(file, h + 12));
        m.method = static_cast<uint16_t>(get16(file, h + 14));
        need(h + 16, csize, "member data");
        m.data.assign(file.begin() + static_cast<ptrdiff_t>(h + 16),
                      file.begin() + static_cast<ptrdiff_t>(h + 16 + csize));
    }
    return members;
}

}  // namespace archive
