#pragma once
// The journal beside the database: the format of its self-checking records and the locks that keep a
// store opened beside another from missing changes. Private to the store.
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

}  // namespace kv::store
