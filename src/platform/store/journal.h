#pragma once
// The journal beside the database: the format of its self-checking records and the locks that keep a
// store opened beside another from missing changes. Private to the store.
//
// Why the store keeps a journal of its own on top of SQLite's write-ahead log: a write must survive a
// kill of the process once it returns. Without the journal, that means waiting for SQLite's commit;
// measured with bench/store_bench.cpp (4000 gem writes in rows, WAL with synchronous=NORMAL committed
// on the store's thread), the median write went from about 2 us to about 40 us, which no frame feels,
// but 2 to 14 writes in every 4000 took over 4 ms and the worst 5 to 44 ms: a dropped frame at a gem
// pickup. With the journal, no write took over 4 ms in any run.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/store/change.h"

namespace kv::store {

// A journal record: body length (u32) | kind (u8) | key length (u32) | key | value | checksum (u64).
// The value is 4 bytes for an int or a float (its bits), the bytes of a string, nothing for a delete.
// The checksum (64-bit FNV-1a) covers everything before it, so a record cut short by a kill or left
// half-written shows itself.

std::string encodeRecord(const Change& c);

// Reads records from the start of `bytes` into `out`, stopping at the first one that is cut short or
// fails its check (only the last one can be: records are appended whole, one at a time). Returns the
// length of the sound part.
size_t decodeRecords(std::string_view bytes, std::vector<Change>* out);

// Reads the whole of the file behind `fd` into `bytes`; false (errno set) when a read fails.

bool readWhole(int fd, std::string* bytes);

// The journal's owner empties it only under a write lock on the whole file (an open file description's
// lock, so two stores of one process exclude each other too), and a store opened beside it reads the
// database and then the journal under a read lock: no change can be committed and cut from the journal
// in between, so the database with the journal replayed over it is everything written so far.
bool lockJournal(int fd, short type, bool wait);

// The journal file of one store ("<file>-pending"): records are appended whole, each with a single
// write() on an O_APPEND descriptor, so once append() returns the record belongs to the system and
// survives a kill of the process. The store that opens it first keeps it to itself (a lock on the
// file) until it closes; it is emptied once everything in it is committed to the database.
class Journal {
public:
    enum class Opened {
        Owned,          // this store keeps the journal; what a killed session left is handed back
        HeldElsewhere,  // a store open elsewhere keeps it: readBesideOwner() reads its waiting changes
        Unusable,       // it cannot be opened or read: every write is committed before it returns
    };

    Journal() = default;
    ~Journal();
    Journal(const Journal&) = delete;
    Journal& operator=(const Journal&) = delete;

    // Opens the journal at `path` (`name` is how log lines call the store). When it is Owned, `left`
    // gets the records a killed session left, in order, up to a last one the kill cut short (which is
    // cut away). `sayIfUnopenable`: a journal that cannot be opened at all is named in the log.
    Opened open(const std::filesystem::path& path, std::string name, bool sayIfUnopenable,
                std::vector<Change>* left);
    // Beside a store that is open elsewhere: runs `loadDatabase` and then reads the journal, both under
    // a read lock, so nothing can be committed and cut from the journal in between. Returns the changes
    // waiting there and lets go of the journal.
    std::vector<Change> readBesideOwner(const std::function<void()>& loadDatabase);

    bool owned() const { return fd_ >= 0; }
    // Appends a record. On failure the journal is as before (said once in the log) and the caller
    // commits the change itself.
    bool append(const std::string& rec);
    // Empties the journal when it holds anything. While a store opened beside this one reads it, it
    // stays as it is unless `waitForReaders` (committed records replay to the values they already have).
    void emptyIfHeld(bool waitForReaders);
    // Makes the records survive power loss too.
    void sync();

private:
    std::filesystem::path path_;
    std::string name_;
    int fd_ = -1;         // the owned journal; -1: none
    int othersFd_ = -1;   // the journal of a store open elsewhere, until readBesideOwner()
    size_t size_ = 0;     // of the sound records in it
    bool usable_ = true;  // false while a cut-short record could not be cut away
    bool warned_ = false;
};

}  // namespace kv::store
