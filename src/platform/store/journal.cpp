#include "platform/store/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/core/checksum.h"

namespace kv::store {

namespace {

template <typename T>
void put(std::string& out, T value) {
    char bytes[sizeof value];
    std::memcpy(bytes, &value, sizeof value);
    out.append(bytes, sizeof value);
}

template <typename T>
bool take(std::string_view& in, T* value) {
    if (in.size() < sizeof *value) return false;
    std::memcpy(value, in.data(), sizeof *value);
    in.remove_prefix(sizeof *value);
    return true;
}

}  // namespace

std::string encodeRecord(const Change& c) {
    std::string rec;
    rec.reserve(4 + 1 + 4 + c.key.size() + 4 + c.text.size() + 8);
    put<std::uint32_t>(rec, 0);  // length, set below
    put(rec, static_cast<std::uint8_t>(c.kind));
    put(rec, static_cast<std::uint32_t>(c.key.size()));
    rec += c.key;
    if (c.kind == ChangeKind::SetInt) put(rec, c.intValue);
    if (c.kind == ChangeKind::SetFloat) put(rec, c.floatValue);
    if (c.kind == ChangeKind::SetString) rec += c.text;
    const auto body = static_cast<std::uint32_t>(rec.size() - 4);
    std::memcpy(rec.data(), &body, sizeof body);
    put(rec, checksum64(rec));
    return rec;
}

size_t decodeRecords(std::string_view bytes, std::vector<Change>* out) {
    size_t sound = 0;
    for (;;) {
        std::string_view in = bytes.substr(sound);
        std::uint32_t body = 0;
        if (!take(in, &body) || in.size() < std::uint64_t{body} + 8) return sound;
        const size_t total = 4 + size_t{body} + 8;
        std::uint64_t sum = 0;
        std::string_view tail = bytes.substr(sound + 4 + body, 8);
        take(tail, &sum);
        if (sum != checksum64(bytes.substr(sound, 4 + size_t{body}))) return sound;
        std::string_view b = in.substr(0, body);
        std::uint8_t kind = 0;
        std::uint32_t keySize = 0;
        if (!take(b, &kind) || !take(b, &keySize) || b.size() < keySize) return sound;
        Change c;
        c.kind = static_cast<ChangeKind>(kind);
        c.key.assign(b.substr(0, keySize));
        b.remove_prefix(keySize);
        bool ok = false;
        switch (c.kind) {
            case ChangeKind::SetInt:
                ok = take(b, &c.intValue) && b.empty();
                break;
            case ChangeKind::SetFloat:
                ok = take(b, &c.floatValue) && b.empty();
                break;
            case ChangeKind::SetString:
                c.text.assign(b);
                ok = true;
                break;
            case ChangeKind::Delete:
            case ChangeKind::DeleteAll:
                ok = b.empty();
                break;
        }
        if (!ok) return sound;
        out->push_back(std::move(c));
        sound += total;
    }
}

bool readWhole(int fd, std::string* bytes) {
    bytes->clear();
    char buffer[65536];
    for (;;) {
        ssize_t n = ::pread(fd, buffer, sizeof buffer, static_cast<off_t>(bytes->size()));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        if (n == 0) return true;
        bytes->append(buffer, static_cast<size_t>(n));
    }
}

bool lockJournal(int fd, short type, bool wait) {
    struct flock range {};
    range.l_type = type;
    range.l_whence = SEEK_SET;
    for (;;) {
        if (::fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) == 0) return true;
        if (errno != EINTR) return false;
    }
}

}  // namespace kv::store
