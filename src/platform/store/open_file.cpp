#include "platform/store/open_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <set>
#include <system_error>

#include "platform/store/checkpointer.h"
#include "platform/store/store_files.h"

namespace kv::store {

namespace {

// Only what shows the file itself is not a sound store makes it Bad; everything else (I/O errors, a
// full disk, locks, permissions, memory) can pass.
OpenFailure classify(int rc) {
    switch (rc & 0xff) {
        case SQLITE_CORRUPT:
        case SQLITE_NOTADB:
        case SQLITE_FORMAT:
        case SQLITE_ERROR:
        case SQLITE_SCHEMA:
        case SQLITE_MISMATCH:
            return OpenFailure::Bad;
        default:
            return OpenFailure::Unavailable;
    }
}

OpenAttempt fail(OpenFailure failure, std::string reason, std::unique_ptr<Connection> reader = nullptr) {
    OpenAttempt a;
    a.failure = failure;
    a.connection = std::move(reader);
    // SQLite's integrity reports run over several lines; the log wants one.
    for (char& c : reason) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    a.reason = std::move(reason);
    return a;
}

// Cheap look at the first bytes, so the log can say plainly what is wrong with the file before
// SQLite is involved at all.
OpenFailure checkHeader(const fs::path& file, std::string* reason) {
    std::error_code ec;
    fs::file_status st = fs::status(file, ec);
    if (!fs::is_regular_file(st)) {
        *reason = "it is not a regular file";
        return OpenFailure::Bad;
    }
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        // Nothing shows that the file is not a store; it may well be one that cannot be read now.
        *reason = std::string("it cannot be opened for reading (") + std::strerror(err) + ")";
        return OpenFailure::Unavailable;
    }
    static constexpr char kMagic[16] = {'S', 'Q', 'L', 'i', 't', 'e', ' ', 'f',
                                        'o', 'r', 'm', 'a', 't', ' ', '3', '\0'};
    char head[16];
    ssize_t got = 0;
    int readErr = 0;
    while (got < 16) {
        ssize_t n = ::read(fd, head + got, sizeof head - static_cast<size_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readErr = errno;
        if (n <= 0) break;
        got += n;
    }
    ::close(fd);
    if (readErr != 0) {
        *reason = std::string("it cannot be read (") + std::strerror(readErr) + ")";
        return OpenFailure::Unavailable;
    }
    if (got == 0) {
        *reason = "the file is empty";
        return OpenFailure::Bad;
    }
    if (got < 16 || std::memcmp(head, kMagic, sizeof kMagic) != 0) {
        *reason = "it is not a SQLite database";
        return OpenFailure::Bad;
    }
    return OpenFailure::None;
}

// Opens `target` (a path, or a URI with `flags` holding SQLITE_OPEN_URI) and checks that it holds a
// sound store whose statements can run. On None the connection is returned, waiting kOpenWait for locks.
OpenAttempt openSoundStore(const std::string& target, int flags) {
    auto c = std::make_unique<Connection>();
    int rc = sqlite3_open_v2(target.c_str(), &c->db, flags, nullptr);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot open it (" + c->message(rc) + ")");
    c->waitForLocks();
    c->wait = kOpenWait;

    std::string why;
    // The full check, not quick_check: that one does not compare an index with its table, so a few
    // damaged bytes in the key index pass it and hand the game keys that were never written. On a
    // store of 400 keys (60 KB, far more than the game keeps) the full check took 0.59 ms against
    // quick_check's 0.49 ms, once per start.
    std::string check = pragmaText(c->db, "PRAGMA integrity_check(1)", &rc, &why);
    if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot read it (" + why + ")");
    if (check != "ok") return fail(OpenFailure::Bad, "it is damaged (integrity_check: " + check + ")");

    // The schema must hold at least the three documented columns; the statements below check the rest
    // (a key that is not unique, for one, makes the upsert fail to prepare).
    {
        sqlite3_stmt* raw = nullptr;
        rc = sqlite3_prepare_v2(c->db, "SELECT name FROM pragma_table_info('settings')", -1, &raw, nullptr);
        Statement s(raw);
        if (rc != SQLITE_OK) return fail(classify(rc), "SQLite cannot read it (" + c->message(rc) + ")");
        std::set<std::string> columns;
        while ((rc = sqlite3_step(s.get())) == SQLITE_ROW) {
            columns.insert(reinterpret_cast<const char*>(sqlite3_column_text(s.get(), 0)));
        }
        if (rc != SQLITE_DONE) return fail(classify(rc), "SQLite cannot read it (" + c->message(rc) + ")");
        if (columns.empty()) return fail(OpenFailure::Bad, "it has no settings table");
        for (const char* name : {"key", "type", "value"}) {
            if (!columns.count(name)) {
                return fail(OpenFailure::Bad, std::string("its settings table has no '") + name + "' column");
            }
        }
    }
    rc = c->prepare(&why);
    if (rc != SQLITE_OK) return fail(classify(rc), "its settings table is not usable (" + why + ")");
    OpenAttempt ok;
    ok.connection = std::move(c);
    return ok;
}

// "file:" URI of a path, every byte outside the unreserved set percent-encoded.
std::string fileUri(const fs::path& file) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char ch : file.string()) {
        if (std::isalnum(ch) || ch == '/' || ch == '-' || ch == '_' || ch == '.' || ch == '~') {
            uri += static_cast<char>(ch);
        } else {
            uri += '%';
            uri += kHex[ch >> 4];
            uri += kHex[ch & 15];
        }
    }
    return uri;
}

}  // namespace

OpenAttempt openExistingStore(const fs::path& file) {
    std::string reason;
    if (OpenFailure f = checkHeader(file, &reason); f != OpenFailure::None) return fail(f, reason);
    OpenAttempt sound = openSoundStore(file.string(), SQLITE_OPEN_READWRITE);
    if (sound.failure == OpenFailure::Unavailable && ::access(parentOf(file).c_str(), W_OK) != 0) {
        // SQLite's own words ("unable to open database file") hide the usual cause: its -wal and -shm
        // files cannot be made in a folder that cannot be written.
        sound.reason += std::string("; its folder cannot be written (") + std::strerror(errno) + ")";
    }
    if (sound.failure != OpenFailure::None) return sound;
    std::unique_ptr<Connection> c = std::move(sound.connection);

    // From here on the file has proved to be a store; only now may anything change it (a bad file is
    // kept aside exactly as it was found), and nothing that fails from here on makes it a bad one.
    if (c->readOnly()) return fail(OpenFailure::Unavailable, "it is read-only", std::move(c));
    int rc = SQLITE_OK;
    std::string why;
    std::string mode = pragmaText(c->db, "PRAGMA journal_mode = WAL", &rc, &why);
    if (rc != SQLITE_OK) {
        return fail(OpenFailure::Unavailable, "SQLite cannot switch it to WAL mode (" + why + ")",
                    std::move(c));
    }
    if (mode != "wal") {
        return fail(OpenFailure::Unavailable, "SQLite kept it in " + mode + " mode, not WAL", std::move(c));
    }
    // A committed transaction reaches the WAL file before the call returns, so a crash of the game
    // loses nothing; only power loss can, and flush() covers that.
    rc = execSql(c->db, "PRAGMA synchronous = NORMAL", &why);
    if (rc != SQLITE_OK)
        return fail(OpenFailure::Unavailable, "SQLite cannot configure it (" + why + ")", std::move(c));
    // One commit now shows whether the file can be written at all (another process may hold the write
    // lock for good, the disk may be full), and starts the log, with its header synced, before the game
    // writes anything.
    rc = rewriteSchemaVersion(c->db, &why);
    if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
        return fail(OpenFailure::Unavailable, "another process holds its write lock", std::move(c));
    }
    if (rc != SQLITE_OK)
        return fail(OpenFailure::Unavailable, "it cannot be written (" + why + ")", std::move(c));
    OpenAttempt ok;
    ok.connection = std::move(c);
    return ok;
}

std::unique_ptr<Connection> openForReading(const fs::path& file) {
    OpenAttempt a = openSoundStore(file.string(), SQLITE_OPEN_READONLY);
    if (a.failure == OpenFailure::None) return std::move(a.connection);
    std::error_code ec;
    const fs::path wal = withSuffix(file, "-wal");
    if (pathExists(wal) && fs::file_size(wal, ec) > 0) return nullptr;
    a = openSoundStore(fileUri(file) + "?immutable=1", SQLITE_OPEN_READONLY | SQLITE_OPEN_URI);
    return a.failure == OpenFailure::None ? std::move(a.connection) : nullptr;
}

bool createStoreFile(const fs::path& file, std::string* why) {
    const fs::path temp = withSuffix(file, ".new");
    // Leftovers of an earlier creation that was cut short; only this code makes these names.
    std::error_code ec;
    for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(withSuffix(temp, suffix), ec);

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(temp.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    bool ok = rc == SQLITE_OK;
    if (!ok) *why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    if (ok) {
        // Settings rows are small. 1 KiB pages make the WAL frame that each commit writes a quarter
        // of the default size, which makes a write about a third faster. Nothing is synced or journaled
        // on the way: the file counts only once it is whole, synced and renamed into place below, and
        // the dozen syncs SQLite would make were most of a new player's extra start-up time.
        std::string script = std::string(
                                 "PRAGMA page_size = 1024; PRAGMA synchronous = OFF; "
                                 "PRAGMA journal_mode = MEMORY; BEGIN; ") +
                             kCreateSchemaSql + " PRAGMA user_version = " + std::to_string(kSchemaVersion) +
                             "; COMMIT;";
        ok = execSql(db, script.c_str(), why) == SQLITE_OK;
    }
    if (ok) {
        int prc = SQLITE_OK;
        std::string mode = pragmaText(db, "PRAGMA journal_mode = WAL", &prc, why);
        if (prc == SQLITE_OK && mode != "wal") *why = "SQLite kept the new file in " + mode + " mode";
        ok = prc == SQLITE_OK && mode == "wal";
    }
    // Closing the only connection folds the WAL back into the file.
    if (sqlite3_close(db) != SQLITE_OK && ok) {
        *why = sqlite3_errmsg(db);
        ok = false;
    }
    if (ok) {
        if (int err = fsyncPath(temp, O_RDWR); err != 0) {
            *why = std::string("cannot sync the new file (") + std::strerror(err) + ")";
            ok = false;
        }
    }
    if (ok) {
        if (int err = renameNoReplace(temp, file); err != 0) {
            *why = std::string("cannot move the new file into place (") + std::strerror(err) + ")";
            ok = false;
        }
    }
    if (!ok) {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"}) fs::remove(withSuffix(temp, suffix), ec);
        return false;
    }
    fsyncPath(parentOf(file), O_RDONLY | O_DIRECTORY);
    return true;
}

}  // namespace kv::store
