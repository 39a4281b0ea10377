// The settings store opening a file and a journal that hold anything: it reads what it can, logs
// the rest, and every value it then hands out can be dumped. The first input byte chooses what the
// rest becomes:
//   0  the journal beside a fresh store, as it is (framing, lengths, checksums);
//   1  journal records whose bodies are the input, framed and checksummed here, so the fuzzer
//      reaches the value decoding behind the checksum: [u16 length][body] repeated;
//   2  rows written into the store file past its typing rules: [type byte][u8 key length][key]
//      [u16 value length][value] repeated, the type byte choosing int, float or text and the
//      value's SQLite storage class.
#include <sqlite3.h>

#include <cstring>

#include <nlohmann/json.hpp>

#include "fuzz_support.h"
#include "platform/core/checksum.h"
#include "platform/store/settings_store.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
    std::string_view in;
    template <class T>
    bool take(T* v) {
        if (in.size() < sizeof *v) return false;
        std::memcpy(v, in.data(), sizeof *v);
        in.remove_prefix(sizeof *v);
        return true;
    }
    std::string_view bytes(std::size_t n) {
        n = std::min(n, in.size());
        std::string_view out = in.substr(0, n);
        in.remove_prefix(n);
        return out;
    }
};

std::string framedRecords(std::string_view input) {
    Reader r{input};
    std::string journal;
    std::uint16_t length = 0;
    while (r.take(&length)) {
        const std::string_view body = r.bytes(length);
        std::string rec;
        const auto size = static_cast<std::uint32_t>(body.size());
        rec.append(reinterpret_cast<const char*>(&size), sizeof size);
        rec += body;
        const std::uint64_t sum = kv::checksum64(rec);
        rec.append(reinterpret_cast<const char*>(&sum), sizeof sum);
        journal += rec;
    }
    return journal;
}

void writeRows(const fs::path& file, std::string_view input) {
    { kv::SettingsStore::open(file); }  // the schema, then closed
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return;
    }
    sqlite3_exec(db, "PRAGMA ignore_check_constraints = ON; BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db, "INSERT OR REPLACE INTO settings (key, type, value) VALUES (?1, ?2, ?3)", -1, &s,
                       nullptr);
    Reader r{input};
    std::uint8_t type = 0, keyLength = 0;
    std::uint16_t valueLength = 0;
    while (r.take(&type) && r.take(&keyLength)) {
        const std::string_view key = r.bytes(keyLength);
        if (!r.take(&valueLength)) break;
        Reader value{r.bytes(valueLength)};
        static const char* const types[] = {"int", "float", "string", "blob"};
        sqlite3_bind_text(s, 1, key.data(), static_cast<int>(key.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(s, 2, types[type & 3], -1, SQLITE_STATIC);
        std::int64_t i = 0;
        double d = 0;
        switch ((type >> 2) & 3) {
            case 0:
                value.take(&i);
                sqlite3_bind_int64(s, 3, i);
                break;
            case 1:
                value.take(&d);
                sqlite3_bind_double(s, 3, d);
                break;
            case 2:
                sqlite3_bind_text(s, 3, value.in.data(), static_cast<int>(value.in.size()), SQLITE_TRANSIENT);
                break;
            default:
                sqlite3_bind_null(s, 3);
                break;
        }
        sqlite3_step(s);
        sqlite3_reset(s);
    }
    sqlite3_finalize(s);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kv::fuzz::quietLog();
    if (size == 0) return 0;
    const fs::path dir = kv::fuzz::scratchDir() / "store";
    std::error_code ec;
    fs::remove_all(dir, ec);
    fs::create_directories(dir);
    const fs::path file = dir / "settings.db";
    const std::string_view input = kv::fuzz::textOf(data + 1, size - 1);
    switch (data[0] % 3) {
        case 0:
            kv::fuzz::writeInput("store/settings.db-pending", data + 1, size - 1);
            break;
        case 1: {
            const std::string journal = framedRecords(input);
            kv::fuzz::writeInput("store/settings.db-pending",
                                 reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size());
            break;
        }
        default:
            writeRows(file, input);
            break;
    }
    auto store = kv::SettingsStore::open(file);
    nlohmann::json dump = nlohmann::json::object();
    for (const kv::SettingEntry& e : store->entries()) {
        // Every entry is what a getter returns for its key.
        switch (e.type) {
            case kv::SettingType::Int:
                if (store->getInt(e.key, e.intValue ^ 1) != e.intValue) __builtin_trap();
                dump[e.key] = e.intValue;
                break;
            case kv::SettingType::Float:
                dump[e.key] = e.floatValue;
                break;
            case kv::SettingType::String:
                if (store->getString(e.key, "\x01") != e.stringValue) __builtin_trap();
                dump[e.key] = e.stringValue;
                break;
        }
    }
    dump.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return 0;
}
