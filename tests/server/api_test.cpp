// The back-end's API against a real korvela-server process on a loopback port.
#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "server_fixture.h"

namespace kv::test {
namespace {

using nlohmann::json;

// The exit code separates the kinds of ending: 2 for options the program turns down, 1 for a
// failure at run time after the options were accepted, 0 for --help. It is a plain TEST, not a
// TEST_P, so it runs once and not once per store.
TEST(ServerOptions, BadOptionsExitWithCode2AndSayWhy) {
    // A path inside a freshly made folder where nothing has been written, so reading it as a
    // config or key file must fail. The "exclude each other" case uses it as a data folder.
    const std::string missing = (freshDir("nothing") / "none.json").string();
    // Well-formed JSON whose "reset" value is not accepted. The expected fragment is the path
    // statistics[0].reset, so the message has to point at the entry at fault and not merely at the
    // file.
    const std::string broken =
        writeFile("broken.json", R"({"statistics": [{"name": "X", "reset": "daily"}]})").string();
    // Fifteen characters and a newline make 16 bytes, half of the 32 the expected message asks
    // for.
    const std::string shortKey = writeFile("short.key", "too short a key\n").string();
    // One row is one command line and a fragment its message must contain. /dev/zero yields bytes
    // without end, so that row can pass only if the server stops reading the key at some upper
    // bound; a read up to the end of the file would never return.
    struct Case {
        std::vector<std::string> args;
        std::string says;
    } cases[] = {
        {{"--bogus"}, "unknown option"},
        {{"--listen", "8787"}, "--listen needs HOST:PORT"},
        {{"--listen", "127.0.0.1:99999"}, "--listen needs HOST:PORT"},
        {{"--clock", "yesterday"}, "--clock needs a UTC time"},
        {{"--threads", "0"}, "--threads"},
        {{"--data-dir"}, "--data-dir needs a folder"},
        {{"--config", missing}, "cannot read the config file"},
        {{"--config", broken}, "statistics[0].reset"},
        {{"--postgres"}, "--postgres needs a connection string"},
        {{"--postgres-connections", "0"}, "--postgres-connections needs a number"},
        {{"--data-dir", missing, "--postgres", "dbname=x"}, "exclude each other"},
        {{"--postgres", "dbname=x"}, "--postgres needs --id-key-file"},
        {{"--id-key-file"}, "--id-key-file needs a file"},
        {{"--postgres", "dbname=x", "--id-key-file", missing}, "cannot read the custom-id key"},
        {{"--data-dir", freshDir("keyed").string(), "--id-key-file", shortKey}, "at least 32 bytes"},
        {{"--data-dir", freshDir("keyed").string(), "--id-key-file", "/dev/zero"}, "longer than"},
    };
    // The message is searched for a fragment, so the wording around it may change freely. A
    // failure prints the first argument or the whole error output to show which row it was.
    for (const Case& c : cases) {
        const ServerRun run = runServerToEnd(c.args);
        EXPECT_EQ(run.exitCode, 2) << c.args[0];
        EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    }
    EXPECT_EQ(runServerToEnd({"--help"}).exitCode, 0);
    // A database that does not answer at start is a runtime failure, said as such.
    std::vector<std::string> awayArgs = {
        "--postgres", "host=127.0.0.1 port=" + std::to_string(freeLoopbackPort()) + " dbname=x"};
    // --postgres without a key file is refused with code 2, as a row above shows. The key
    // arguments have to be there for the run to get as far as connecting.
    for (const std::string& a : idKeyArgs()) awayArgs.push_back(a);
    const ServerRun away = runServerToEnd(awayArgs);
    EXPECT_EQ(away.exitCode, 1);
    EXPECT_NE(away.err.find("cannot connect to PostgreSQL"), std::string::npos) << away.err;
}

// Two servers are up at once: the one behind `api`, and `plain`, which is started without --config
// and so falls back on the default one. It has a store of its own, which keeps the two from
// sharing players or boards.
TEST_P(ServerTest, HealthzAndTheShippedConfigServe) {
    EXPECT_EQ(api->get("/healthz").status, 200);
    // The default config beside the program defines the weekly board, which counts only runs
    // its replay verified: a number posted straight to it is refused.
    ServerProcess plain({}, newStore());
    ASSERT_TRUE(plain.ok());
    ApiClient other(plain.port());
    const std::string ticket = ticketOf(other.login("device"));
    EXPECT_EQ(other.postValue(ticket, 5).code(), "verified_runs_only");
    // The refused post must also leave no trace: an empty list here means no row was made for the
    // player.
    EXPECT_EQ(other.board(ticket).body["entries"], nlohmann::json::array());
    // Other tests post to TestTotal through `api` with success. Here the name is unknown, which
    // confirms that `plain` really runs on a different config.
    EXPECT_EQ(other.postValue(ticket, 5, "TestTotal").code(), "unknown_statistic");
}

// The same custom id goes through its whole life in order: unknown, created, found again, named.
// The first request leaves out createAccount and must get 404, so a mistyped id cannot quietly
// become a new player.
TEST_P(ServerTest, LoginKeepsOnePlayerPerCustomIdAndCreatesOnlyWhenAsked) {
    const Reply unknown = api->post("/v1/login/custom-id", json{{"customId", "dev-a"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.code(), "account_not_found");

    const Reply first = api->login("dev-a");
    ASSERT_EQ(first.status, 200);
    EXPECT_TRUE(first.body["newlyCreated"].get<bool>());
    EXPECT_FALSE(first.body.contains("profile"));
    const std::string id = first.body["playerId"];
    EXPECT_GE(ticketOf(first).size(), 64u);

    // createAccount is left out on purpose: the flag matters for unknown ids alone, and an
    // existing player signs in without it.
    const Reply again = api->post("/v1/login/custom-id", json{{"customId", "dev-a"}, {"profile", true}});
    EXPECT_EQ(again.body["playerId"], id);
    EXPECT_FALSE(again.body["newlyCreated"].get<bool>());
    // The whole object is compared, so a player without a name has no displayName field at all,
    // neither null nor an empty text.
    EXPECT_EQ(again.body["profile"], (json{{"playerId", id}}));
    // A sign-in hands out a new ticket each time and does not repeat the last one. The calls below
    // go on with the second ticket.
    EXPECT_NE(ticketOf(again), ticketOf(first));
    EXPECT_NE(api->login("dev-b").body["playerId"], id);

    ASSERT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Ünal Ğ"}}, ticketOf(again)).status,
              200);
    EXPECT_EQ(api->login("dev-a", true).body["profile"]["displayName"], "Ünal Ğ");
    // Only hashes of tickets are kept.
    EXPECT_EQ(stored().find(ticketOf(first)), std::string::npos);
}

// The players set up first give the refusals something to collide with: the rival's name for the
// 409 cases, and the owner's 100, which a wrongly accepted 900 would replace. Every row then has
// to match in status, code and message and leave the store as it was.
TEST_P(ServerTest, EveryBadRequestIsRefusedWithItsCodeAndWritesNothing) {
    const std::string ticket = ticketOf(api->login("owner"));
    const std::string rival = ticketOf(api->login("rival"));
    ASSERT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Taken Name"}}, rival).status, 200);
    ASSERT_EQ(api->postValue(ticket, 100).status, 200);

    const std::string login = "/v1/login/custom-id", name = "/v1/player/display-name",
                      stats = "/v1/statistics";
    // The library escapes tabs and other control characters when it writes the body. It throws on
    // text that is not valid UTF-8, so the row with the bytes ff fe spells its JSON out by hand.
    auto nameBody = [](const std::string& n) { return json{{"displayName", n}}.dump(); };
    // The value is a json and not an int so that rows can send what an int cannot hold:
    // 2147483648, one above the int32 maximum, a fraction, or a text. The extra braces wrap the
    // object in a list of one.
    auto statBody = [](const json& value, const std::string& stat = weekly) {
        return json{{"statistics", {{{"name", stat}, {"value", value}}}}}.dump();
    };
    // Many rows share status 400, so the code is what tells the refusals apart. Some rows sit
    // close to a limit: 26 letters is one more than the 25 another test has accepted, and the
    // padded body of over 70000 bytes passes 64 KiB, which is 65536.
    struct Case {
        std::string what, method, path, body, ticket;
        int status;
        std::string code;
    } cases[] = {
        {"malformed JSON", "POST", login, "{\"customId\": ", "", 400, "invalid_json"},
        {"not an object", "POST", login, "[1, 2]", "", 400, "invalid_request"},
        {"customId missing", "POST", login, "{\"createAccount\": true}", "", 400, "invalid_request"},
        {"customId a number", "POST", login, "{\"customId\": 7, \"createAccount\": true}", "", 400,
         "invalid_request"},
        {"createAccount a text", "POST", login, "{\"customId\": \"x\", \"createAccount\": \"yes\"}", "", 400,
         "invalid_request"},
        {"customId empty", "POST", login, "{\"customId\": \"\", \"createAccount\": true}", "", 400,
         "invalid_custom_id"},
        {"customId too long", "POST", login,
         json{{"customId", std::string(129, 'x')}, {"createAccount", true}}.dump(), "", 400,
         "invalid_custom_id"},
        {"customId with a control character", "POST", login,
         json{{"customId", "a\nb"}, {"createAccount", true}}.dump(), "", 400, "invalid_custom_id"},
        {"customId with a C1 control character", "POST", login,
         json{{"customId", "a\u0085b"}, {"createAccount", true}}.dump(), "", 400, "invalid_custom_id"},
        {"unknown account", "POST", login, "{\"customId\": \"nobody\"}", "", 404, "account_not_found"},
        {"no ticket", "POST", name, nameBody("Fine Name"), "", 401, "unauthorized"},
        {"forged ticket", "POST", name, nameBody("Fine Name"), std::string(64, 'a'), 401, "unauthorized"},
        {"name too short", "POST", name, nameBody("ab"), ticket, 400, "invalid_display_name"},
        {"name too long", "POST", name, nameBody(std::string(26, 'n')), ticket, 400, "invalid_display_name"},
        {"name with leading space", "POST", name, nameBody(" abc"), ticket, 400, "invalid_display_name"},
        {"name with trailing space", "POST", name, nameBody("abc "), ticket, 400, "invalid_display_name"},
        {"name with a tab", "POST", name, nameBody("ab\tcd"), ticket, 400, "invalid_display_name"},
        {"name not UTF-8", "POST", name, "{\"displayName\": \"ab\xff\xfe\"}", ticket, 400, "invalid_json"},
        {"name a number", "POST", name, "{\"displayName\": 12345}", ticket, 400, "invalid_request"},
        {"name taken, other case", "POST", name, nameBody("taken NAME"), ticket, 409, "name_taken"},
        {"name of three zero-width spaces", "POST", name, nameBody("\u200b\u200b\u200b"), ticket, 400,
         "invalid_display_name"},
        {"name with a zero-width space after it", "POST", name, nameBody("Fine Name\u200b"), ticket, 400,
         "invalid_display_name"},
        {"name with a right-to-left override", "POST", name, nameBody("\u202eemaN eniF"), ticket, 400,
         "invalid_display_name"},
        {"name with a byte-order mark", "POST", name, nameBody("\ufeffFine Name"), ticket, 400,
         "invalid_display_name"},
        {"name with no-break spaces at both ends", "POST", name, nameBody("\u00a0Fine Name\u00a0"), ticket,
         400, "invalid_display_name"},
        {"name of combining marks alone", "POST", name, nameBody("\u0301\u0308\u0327"), ticket, 400,
         "invalid_display_name"},
        {"name confusable with a taken one", "POST", name, nameBody("Taken Narne"), ticket, 409,
         "name_taken"},
        {"name taken, a Cyrillic a in it", "POST", name, nameBody("Taken N\u0430me"), ticket, 409,
         "name_taken"},
        {"statistics not a list", "POST", stats, "{\"statistics\": {}}", ticket, 400, "invalid_request"},
        {"unknown statistic", "POST", stats, statBody(5, "Nope"), ticket, 400, "unknown_statistic"},
        {"value above int32", "POST", stats, statBody(2147483648LL), ticket, 400, "invalid_value"},
        {"value below int32", "POST", stats, statBody(-2147483649LL), ticket, 400, "invalid_value"},
        {"value a fraction", "POST", stats, statBody(812.7), ticket, 400, "invalid_value"},
        {"value a text", "POST", stats, statBody("812"), ticket, 400, "invalid_value"},
        {"one good and one unknown", "POST", stats,
         json{{"statistics", {{{"name", weekly}, {"value", 900}}, {{"name", "Nope"}, {"value", 1}}}}}.dump(),
         ticket, 400, "unknown_statistic"},
        {"statistics without a ticket", "POST", stats, statBody(900), "", 401, "unauthorized"},
        {"body over 64 KiB", "POST", stats,
         "{\"statistics\": [], \"pad\": \"" + std::string(70000, 'p') + "\"}", ticket, 413, "body_too_large"},
        {"board without a ticket", "GET", "/v1/leaderboard?statistic=" + std::string(weekly), "", "", 401,
         "unauthorized"},
        {"board of an unknown statistic", "GET", "/v1/leaderboard?statistic=Nope", "", ticket, 400,
         "unknown_statistic"},
        {"board without statistic", "GET", "/v1/leaderboard?max=10", "", ticket, 400, "invalid_request"},
        {"board max 0", "GET", "/v1/leaderboard?statistic=" + std::string(weekly) + "&max=0", "", ticket, 400,
         "invalid_request"},
        {"board start not a number", "GET", "/v1/leaderboard?statistic=" + std::string(weekly) + "&start=x",
         "", ticket, 400, "invalid_request"},
        {"board of a future week", "GET",
         "/v1/leaderboard?statistic=" + std::string(weekly) + "&version=999999", "", ticket, 400,
         "invalid_request"},
        {"unknown endpoint", "GET", "/v1/nothing", "", ticket, 404, "not_found"},
        {"statistic not UTF-8", "GET", "/v1/leaderboard?statistic=%FF", "", ticket, 400, "invalid_request"},
        {"statistic an overlong form", "GET", "/v1/leaderboard/around-player?statistic=a%C0%AF", "", ticket,
         400, "invalid_request"},
        {"a surrogate in the query", "GET",
         "/v1/leaderboard?statistic=" + std::string(weekly) + "&max=%ED%A0%80", "", ticket, 400,
         "invalid_request"},
        {"a query name not UTF-8", "GET", "/v1/leaderboard?statistic=" + std::string(weekly) + "&%FE=1", "",
         ticket, 400, "invalid_request"},
    };
    // One snapshot serves the whole loop, because none of the rows may write. If one does, the
    // rows after it fail this comparison too, so the first one reported is the culprit.
    const std::string before = stored();
    for (const Case& c : cases) {
        // The table holds GET and POST alone. The body column of a GET row is not sent.
        const Reply r = c.method == "GET" ? api->get(c.path, c.ticket) : api->post(c.path, c.body, c.ticket);
        EXPECT_EQ(r.status, c.status) << c.what;
        EXPECT_EQ(r.code(), c.code) << c.what;
        // contains() has to come first: it answers false for a body that is not an object, while
        // operator[] with a key would throw on a list or a text.
        EXPECT_TRUE(r.body.contains("message") && r.body["message"].is_string()) << c.what;
        EXPECT_EQ(stored(), before) << c.what << " wrote to the store";
    }
}

// The steps depend on one another: a takes the name, b is refused it, a changes its case, a moves
// away, and only then b may have it.
TEST_P(ServerTest, DisplayNamesAreUnicodeUniqueIgnoringCaseAndComeBackAsStored) {
    const std::string a = ticketOf(api->login("a")), b = ticketOf(api->login("b"));
    const Reply set = api->post("/v1/player/display-name", json{{"displayName", "Şölen Çağ"}}, a);
    ASSERT_EQ(set.status, 200);
    EXPECT_EQ(set.body, (json{{"displayName", "Şölen Çağ"}}));
    // The case of every letter is flipped, the ones outside ASCII included. Lower-casing that knew
    // only a to z would leave Ş and ş different and let this name through.
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "şÖLEN çAĞ"}}, b).code(),
              "name_taken");
    // The holder may change the case of their own name; then the old name is free again.
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "ŞÖLEN ÇAĞ"}}, a).status, 200);
    // Moving to another name releases the one held before. Without this step the next line would
    // get name_taken.
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Other One"}}, a).status, 200);
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "şölen çağ"}}, b).status, 200);
    // 25 characters, most of them two bytes: counted as characters, not bytes.
    EXPECT_EQ(
        api->post("/v1/player/display-name", json{{"displayName", "ééééééééééééééééééééééééé"}}, b).status,
        200);
}

// Every case signs in as a player of its own, and the names stored by earlier rows stay held. The
// order of the table therefore matters: the Taken rows need Alice, STRASSE, Amélie and Emma Stone
// stored before them. A player of its own also matters because a holder may change the case of
// their own name.
TEST_P(ServerTest, NamesAreNormalisedTheUnreadableRefusedAndLookAlikesTaken) {
    // Refused depends on the name alone, Taken on what other players hold. The server answers them
    // with different codes, so a case must land in the right one.
    enum class Outcome { Stored, Refused, Taken };
    // `answered` differs from `name` where the server composes accents: e followed by U+0301 comes
    // back as the single U+00E9. Marks that stay separate count towards the length, so thirteen é
    // with one extra mark each make 26 characters, over the limit of 25. Three marks on a letter
    // pass and a fourth is refused.
    struct Case {
        std::string what, name;
        Outcome outcome;
        std::string answered;  // with Stored: the name as the server keeps it
    } cases[] = {
        // Names the later cases are measured against.
        {"plain", "Alice", Outcome::Stored, "Alice"},
        {"capitals", "STRASSE", Outcome::Stored, "STRASSE"},
        {"decomposed accents, kept composed", "Ame\u0301lie", Outcome::Stored, "Am\u00e9lie"},
        {"double letters", "Emma Stone", Outcome::Stored, "Emma Stone"},
        // Readable names of many scripts.
        {"an inner space", "Ann Lee", Outcome::Stored, "Ann Lee"},
        {"an inner no-break space", "Jean\u00a0Luc", Outcome::Stored, "Jean\u00a0Luc"},
        {"Japanese", "山田太郎", Outcome::Stored, "山田太郎"},
        {"Arabic, right to left by its letters", "محمد علي", Outcome::Stored, "محمد علي"},
        {"Devanagari vowel signs", "राहुल", Outcome::Stored, "राहुल"},
        {"Vietnamese, two marks on a letter", "Nguye\u0302\u0303n", Outcome::Stored, "Nguy\u1ec5n"},
        {"three marks on one letter", "bo\u0334\u0335\u0336b", Outcome::Stored, "bo\u0334\u0335\u0336b"},
        {"emoji", "🚀 Rocket", Outcome::Stored, "🚀 Rocket"},
        // Names nobody can read as they are.
        {"three zero-width spaces", "\u200b\u200b\u200b", Outcome::Refused, ""},
        {"a zero-width space after a name", "Alice\u200b", Outcome::Refused, ""},
        {"a zero-width space inside", "Bo\u200bb", Outcome::Refused, ""},
        {"a zero-width joiner inside", "Bo\u200db", Outcome::Refused, ""},
        {"a word joiner", "Bo\u2060b", Outcome::Refused, ""},
        {"a soft hyphen", "Bo\u00adb", Outcome::Refused, ""},
        {"a right-to-left override", "\u202eecilA", Outcome::Refused, ""},
        {"a right-to-left isolate inside", "Bo\u2067b", Outcome::Refused, ""},
        {"a byte-order mark", "\ufeffBob", Outcome::Refused, ""},
        {"no-break spaces at both ends", "\u00a0Bob\u00a0", Outcome::Refused, ""},
        {"a narrow no-break space at the end", "Bob\u202f", Outcome::Refused, ""},
        {"an em space at the start", "\u2003Bob", Outcome::Refused, ""},
        {"an ideographic space at the end", "Bob\u3000", Outcome::Refused, ""},
        {"a blank braille pattern at the end", "Bob\u2800", Outcome::Refused, ""},
        {"a line separator inside", "Bob\u2028Lee", Outcome::Refused, ""},
        {"combining marks alone", "\u0301\u0308\u0327", Outcome::Refused, ""},
        {"a combining mark first", "\u0301Bob", Outcome::Refused, ""},
        {"four marks on one letter", "bo\u0334\u0335\u0336\u0337b", Outcome::Refused, ""},
        {"Hangul fillers", "\u3164\u3164\u3164", Outcome::Refused, ""},
        {"a variation selector", "Bob\ufe00", Outcome::Refused, ""},
        {"a private-use character", "Bo\ue000b", Outcome::Refused, ""},
        {"an unassigned code point", "Bo\u0378b", Outcome::Refused, ""},
        {"too long once the marks count",
         "\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9"
         "\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301\u00e9\u0301",
         Outcome::Refused, ""},
        // Names that read as one already taken.
        {"the same in capitals", "ALICE", Outcome::Taken, ""},
        {"a capital I for the l", "AIice", Outcome::Taken, ""},
        {"a digit one for the l", "A1ice", Outcome::Taken, ""},
        {"a Cyrillic A", "\u0410lice", Outcome::Taken, ""},
        {"a Cyrillic es for the c", "Ali\u0441e", Outcome::Taken, ""},
        {"a sharp s for SS, fully folded", "straße", Outcome::Taken, ""},
        {"rn for m", "Ernrna Stone", Outcome::Taken, ""},
        {"precomposed against decomposed", "Am\u00e9lie", Outcome::Taken, ""},
        {"precomposed in capitals", "AM\u00c9LIE", Outcome::Taken, ""},
    };
    // Numbers the custom ids namer-0, namer-1 and so on, so no case meets a player left by an
    // earlier one.
    int players = 0;
    for (const Case& c : cases) {
        const std::string customId = "namer-" + std::to_string(players++);
        const std::string ticket = ticketOf(api->login(customId));
        // The snapshot comes after the sign-in, which itself adds a player and a ticket to the
        // store. Taken any earlier, it would make every refused name look like a write.
        const std::string before = stored();
        const Reply r = api->post("/v1/player/display-name", json{{"displayName", c.name}}, ticket);
        switch (c.outcome) {
            case Outcome::Stored:
                EXPECT_EQ(r.status, 200) << c.what << ": " << r.body;
                EXPECT_EQ(r.body["displayName"], c.answered) << c.what;
                // A second sign-in reads the name back from the player's profile, so the check
                // covers what was kept and not just what the first answer echoed.
                EXPECT_EQ(api->login(customId, true).body["profile"]["displayName"], c.answered) << c.what;
                break;
            case Outcome::Refused:
                EXPECT_EQ(r.status, 400) << c.what;
                EXPECT_EQ(r.code(), "invalid_display_name") << c.what;
                EXPECT_EQ(stored(), before) << c.what << " wrote to the store";
                break;
            case Outcome::Taken:
                EXPECT_EQ(r.status, 409) << c.what;
                EXPECT_EQ(r.code(), "name_taken") << c.what;
                EXPECT_EQ(stored(), before) << c.what << " wrote to the store";
                break;
        }
    }
}

// The players table as servers made it before custom ids were hashed; PostgreSQL also had the
// schema's version and the tables of its versions 2 and 3.
std::string olderTables(Store store) {
    // This part is common to both stores. The rows are later inserted without column lists, so the
    // order of the columns here has to match the order of the values there. custom_id holds the id
    // in the clear, and name_key is the only thing that keeps names unique.
    std::string sql = R"(
CREATE TABLE players (
    player_id    TEXT PRIMARY KEY,
    custom_id    TEXT NOT NULL UNIQUE,
    display_name TEXT,
    name_key     TEXT UNIQUE,
    created_at   BIGINT NOT NULL
);
CREATE TABLE statistic_values (
    statistic      TEXT NOT NULL,
    version        BIGINT NOT NULL,
    player_id      TEXT NOT NULL REFERENCES players (player_id),
    value          BIGINT NOT NULL,
    reached_update BIGINT NOT NULL,
    PRIMARY KEY (statistic, version, player_id)
);)";
    // PostgreSQL carries its version in a table, here 3. The SQLite script sets none, and a new
    // SQLite file reports a user_version of 0.
    if (store == Store::Postgres)
        sql += R"(
CREATE TABLE tickets (ticket_hash TEXT PRIMARY KEY, player_id TEXT NOT NULL REFERENCES players (player_id),
                      expires_at BIGINT NOT NULL);
CREATE INDEX tickets_expiry ON tickets (expires_at);
CREATE TABLE statistic_updates (update_id BIGSERIAL PRIMARY KEY,
    player_id TEXT NOT NULL REFERENCES players (player_id), statistic TEXT NOT NULL, version BIGINT NOT NULL,
    value BIGINT NOT NULL, at BIGINT NOT NULL);
CREATE INDEX statistic_updates_player ON statistic_updates (player_id, at);
CREATE INDEX statistic_board ON statistic_values (statistic, version, value DESC, reached_update);
CREATE TABLE board_counts (statistic TEXT NOT NULL, version BIGINT NOT NULL, value BIGINT NOT NULL,
    players BIGINT NOT NULL, PRIMARY KEY (statistic, version, value));
CREATE TABLE board_buckets (statistic TEXT NOT NULL, version BIGINT NOT NULL, bucket BIGINT NOT NULL,
    players BIGINT NOT NULL, PRIMARY KEY (statistic, version, bucket));
CREATE TABLE ad_events (event_id BIGSERIAL PRIMARY KEY, game_id TEXT NOT NULL, placement TEXT NOT NULL,
    creative_id TEXT NOT NULL, event TEXT NOT NULL, completion TEXT, at BIGINT NOT NULL);
CREATE TABLE schema_version (version INTEGER NOT NULL);
INSERT INTO schema_version VALUES (3);)";
    return sql;
}

// An old store is built by hand with the server stopped, then the server is started on it and has
// to bring it up to date. The test follows that store through sign-ins, name changes, a restart
// and a start with the wrong key, each stage relying on the one before.
TEST_P(ServerTest, AnOlderDatabaseKeepsItsPlayersAndNamesAndNoClearCustomId) {
    server.reset();
    useNewStore();
    // A skip raised inside a helper leaves only that helper, so the test body has to look for it
    // and return by itself.
    if (IsSkipped()) return;
    // Four players of an older server; their names were unique by lower case then, and two pairs of
    // them are one name by today's rules. On the board in the order they joined.
    struct Old {
        // `key` is the old uniqueness key, the name in lower case. "alice" and "alice" with a
        // zero-width space differ, as do "strasse" and "straße", so the old UNIQUE column accepted
        // all four rows.
        std::string id, customId, name, key;
    } old[] = {
        {"00000000000000a1", "old-device-alice", "Alice", "alice"},
        {"00000000000000a2", "old-device-alice-zw", "Alice\u200b", "alice\u200b"},
        {"00000000000000a3", "old-device-strasse", "STRASSE", "strasse"},
        {"00000000000000a4", "old-device-strasse-sz", "straße", "straße"},
    };
    std::string rowsSql = olderTables(GetParam());
    // The index doubles as the time of joining and as the order in which the value was reached, so
    // the array order is the order of seniority.
    for (std::size_t i = 0; i < std::size(old); ++i) {
        const std::string n = std::to_string(i);
        rowsSql += "INSERT INTO players VALUES ('" + old[i].id + "', '" + old[i].customId + "', '" +
                   old[i].name + "', '" + old[i].key + "', " + n + ");";
        // The values fall from 100 to 97, which puts the board in the order of the array; the
        // check of board[i] against old[i] further down relies on it. Version 0 is the one a read
        // of TestTotal without a version returns.
        rowsSql += "INSERT INTO statistic_values VALUES ('TestTotal', 0, '" + old[i].id + "', " +
                   std::to_string(100 - i) + ", " + n + ");";
    }
    // The script goes straight into the store while no server is running. The migration happens in
    // the start() that follows.
    execute(rowsSql);
    start();

    // The request does not ask for an account to be created, so a player whose id was lost in the
    // migration would get 404 instead of a fresh account that hides the loss. `old` is captured by
    // reference: a name changed in the array is expected by the next call.
    auto everyoneSignsIn = [&](const char* when) {
        for (const Old& o : old) {
            const Reply login =
                api->post("/v1/login/custom-id", json{{"customId", o.customId}, {"profile", true}});
            EXPECT_EQ(login.status, 200) << o.customId << " " << when;
            EXPECT_EQ(login.body["playerId"], o.id) << when;
            EXPECT_EQ(login.body["profile"]["displayName"], o.name) << "stored as it was, " << when;
        }
    };
    everyoneSignsIn("after the migration");
    const std::string table = rows("SELECT custom_id_hash FROM players");
    for (const Old& o : old) EXPECT_EQ(table.find(o.customId), std::string::npos) << table;
    // rows() ends each column with a bar and each row with a newline. Four means that no sign-in
    // made a second account.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM players"), "4|\n");
    if (GetParam() == Store::Sqlite) {
        // Nowhere in the files either: not in free pages, old index pages or the log.
        const std::filesystem::path dir = storeArgs[1];
        for (const char* file : {"korvela-server.db", "korvela-server.db-wal"}) {
            std::ifstream in(dir / file, std::ios::binary);
            const std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
            // All four old ids begin with this prefix, so one search covers them. The sign-ins
            // above sent the same ids again, so the check also covers what a login writes.
            EXPECT_EQ(bytes.find("old-device-"), std::string::npos) << file;
        }
        // The key the server made for itself is its own to read.
        const auto perms = std::filesystem::status(dir / "custom-id.key").permissions();
        // Only the bits for group and others are tested: mode 0600 leaves nothing under the mask,
        // while 0640 would leave the group's read bit.
        EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
                  std::filesystem::perms::none);
    }

    // The board shows the names as they were; a name change is held to today's rules, and a
    // name of the oldest account that shares a key holds it.
    const std::string ticket = ticketOf(api->login("old-device-alice-zw"));
    const json board = api->board(ticket, "max=10", "TestTotal").body["entries"];
    ASSERT_EQ(board.size(), 4u);
    for (std::size_t i = 0; i < std::size(old); ++i) EXPECT_EQ(board[i]["displayName"], old[i].name);
    // A new player tries both shared keys. ALICE folds to the key of the first old player's name,
    // and Strasse to the one that STRASSE and straße have in common.
    const std::string newcomer = ticketOf(api->login("newcomer"));
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "ALICE"}}, newcomer).code(),
              "name_taken");
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Strasse"}}, newcomer).code(),
              "name_taken");
    // The player asks for the very name the board shows for them and is refused. Old names are
    // kept for display, but they are not accepted anew.
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Alice\u200b"}}, ticket).code(),
              "invalid_display_name");
    EXPECT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Alicia"}}, ticket).status, 200);
    // Keeps the expectations in step with the change just made, since the sign-ins after the
    // restart compare with this array again.
    old[1].name = "Alicia";

    // A second start finds the ids hashed and hashes nothing again.
    start();
    // If the ids were hashed a second time, the stored hash would no longer match the one made
    // from the login, and these sign-ins would get 404.
    everyoneSignsIn("after a restart");

    // Another key would make every returning player a stranger: the server will not start with one.
    server.reset();
    // Forty bytes is above the minimum of 32, so the refusal can come only from the key being a
    // different one and not from its length.
    const std::string otherKey = writeFile("other.key", std::string(40, 'k')).string();
    std::vector<std::string> args = storeArgs;
    args.insert(args.end(),
                {"--config", config.string(), "--id-key-file", otherKey, "--listen", "127.0.0.1:0"});
    // The code is 1 and not 2: the options are in order, and it is the store that disagrees with
    // the key.
    const ServerRun refused = runServerToEnd(args);
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_NE(refused.err.find("another custom-id key"), std::string::npos) << refused.err;
}

// The posts are made one after another, because the order in which players reach 500 decides the
// tie: p1 posts before p2 and stands above it. The last two posts must change nothing.
TEST_P(ServerTest, BoardKeepsEachPlayersBestAndRanksTiesByWhoReachedFirst) {
    std::vector<std::string> tickets, ids;
    for (const char* who : {"p0", "p1", "p2", "p3"}) {
        const Reply r = api->login(who);
        tickets.push_back(ticketOf(r));
        ids.push_back(r.body["playerId"]);
    }
    ASSERT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Second"}}, tickets[1]).status, 200);
    api->postValue(tickets[0], 300);
    api->postValue(tickets[1], 500);
    api->postValue(tickets[2], 500);
    api->postValue(tickets[3], 100);
    api->postValue(tickets[0], 200);  // worse than the best: kept at 300
    api->postValue(tickets[1], 500);  // the same again: keeps its earlier place
    const Reply board = api->board(tickets[0]);
    ASSERT_EQ(board.status, 200);
    const json& e = board.body["entries"];
    ASSERT_EQ(e.size(), 4u);
    const std::vector<std::pair<std::string, int>> expected = {
        {ids[1], 500}, {ids[2], 500}, {ids[0], 300}, {ids[3], 100}};
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(e[i]["position"], i);
        EXPECT_EQ(e[i]["playerId"], expected[i].first);
        EXPECT_EQ(e[i]["value"], expected[i].second);
    }
    EXPECT_EQ(e[0]["displayName"], "Second");
    // p2 never chose a name, so its row leaves the field out instead of sending an empty one.
    EXPECT_FALSE(e[1].contains("displayName"));

    // Five rows are asked for from position 2 of a board of four, so two come back. Their
    // positions count from the top of the board and not from the top of the page.
    const Reply page = api->board(tickets[0], "start=2&max=5");
    ASSERT_EQ(page.body["entries"].size(), 2u);
    EXPECT_EQ(page.body["entries"][0]["position"], 2);

    // p3 is last, at position 3. A window of two starts half a window above the player, at 3 - 1 =
    // 2, so it holds positions 2 and 3.
    const Reply around =
        api->get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=2", tickets[3]);
    ASSERT_EQ(around.body["entries"].size(), 2u);
    EXPECT_EQ(around.body["entries"][0]["position"], 2);
    EXPECT_EQ(around.body["entries"][1]["playerId"], ids[3]);
}

// The around-player answer is compared with a plain read of the whole board, for each player on it
// and for two window sizes. Any disagreement in counting the players above a value shows up as a
// wrong starting position.
TEST_P(ServerTest, AroundPlayerFindsEveryPlayerWhereTheBoardHasThem) {
    // Values on both sides of zero, of the int32 limits and of 1024-wide steps, with ties.
    const int values[] = {
        -2147483647 - 1, -5000, -1025,     -1024, -1, 0, 0, 1, 1023, 1024, 1024, 1025, 2047, 2048,
        50000,           50000, 2147483647};
    // Maps player id to ticket, because the board gives ids in rank order while the players signed
    // in in another order.
    std::map<std::string, std::string> ticketOfPlayer;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        const Reply login = api->login("spread-" + std::to_string(i));
        ticketOfPlayer[login.body["playerId"]] = ticketOf(login);
        ASSERT_EQ(api->postValue(ticketOf(login), values[i]).status, 200);
    }
    const json board = api->board(ticketOfPlayer.begin()->second, "max=100").body["entries"];
    ASSERT_EQ(board.size(), std::size(values));
    for (std::size_t i = 0; i < board.size(); ++i) {
        const std::string& ticket = ticketOfPlayer[board[i]["playerId"]];
        for (int max : {1, 5}) {
            const json around =
                api->get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=" +
                             std::to_string(max),
                         ticket)
                    .body["entries"];
            // The player's row in the middle of the window where it can be.
            const std::size_t start = i > static_cast<std::size_t>(max / 2) ? i - max / 2 : 0;
            // The row at index 7 with max 5 should start at 7 - 2 = 5. The row at index 1 starts
            // at 0: the comparison above guards the subtraction, which is unsigned and would wrap
            // below zero. An empty answer has to stop the test here, as the next line reads its
            // first row.
            ASSERT_FALSE(around.empty()) << board[i];
            EXPECT_EQ(around[0]["position"], start) << "value " << board[i]["value"] << ", max " << max;
            for (std::size_t k = 0; k < around.size(); ++k)
                EXPECT_EQ(around[k]["playerId"], board[start + k]["playerId"])
                    << "value " << board[i]["value"];
        }
    }
}

// The whole board is read once in a single request, and every smaller page must equal the matching
// slice of it. With 15 values the starts run from 0 to 16.
TEST_P(ServerTest, APageFromAnyStartIsThatSliceOfTheWholeBoard) {
    // Ties, both sides of zero and of 1024-wide steps, so a page may start inside any of them.
    const int values[] = {-3000, -1024, -1, -1, 0, 5, 5, 5, 1023, 1024, 1024, 2047, 2048, 70000, 70000};
    std::string ticket;
    for (std::size_t i = 0; i < std::size(values); ++i) {
        ticket = ticketOf(api->login("page-" + std::to_string(i)));
        ASSERT_EQ(api->postValue(ticket, values[i]).status, 200);
    }
    const json whole = api->board(ticket, "max=100").body["entries"];
    ASSERT_EQ(whole.size(), std::size(values));
    // The last two starts lie at the end of the board and one beyond it. Both are valid requests
    // that answer with an empty page.
    for (std::size_t start = 0; start <= whole.size() + 1; ++start) {
        for (int max : {1, 4}) {
            const json page =
                api->board(ticket, "start=" + std::to_string(start) + "&max=" + std::to_string(max))
                    .body["entries"];
            // Start 13 with max 4 on 15 rows leaves min(4, 2) = 2. The test for a start past the
            // end comes first, since whole.size() - start is unsigned and would wrap to a huge
            // number.
            const std::size_t expected =
                start >= whole.size()
                    ? 0
                    : std::min<std::size_t>(static_cast<std::size_t>(max), whole.size() - start);
            ASSERT_EQ(page.size(), expected) << "start " << start << ", max " << max;
            for (std::size_t k = 0; k < page.size(); ++k)
                EXPECT_EQ(page[k], whole[start + k]) << "start " << start << ", max " << max;
        }
    }
}

// The rank index against the values it counts: the players at each value, in each 32-wide block and
// in each 1024-wide bucket of every board, as the values themselves group.
const char* const indexedCounts[][2] = {
    {"SELECT statistic, version, value, players FROM board_counts WHERE players <> 0 ORDER BY 1, 2, 3",
     "SELECT statistic, version, value, COUNT(*) FROM statistic_values GROUP BY 1, 2, 3 ORDER BY 1, 2, 3"},
    {"SELECT statistic, version, block, players FROM board_blocks WHERE players <> 0 ORDER BY 1, 2, 3",
     "SELECT statistic, version, value >> 5, COUNT(*) FROM statistic_values GROUP BY 1, 2, 3 "
     "ORDER BY 1, 2, 3"},
    {"SELECT statistic, version, bucket, players FROM board_buckets WHERE players <> 0 ORDER BY 1, 2, 3",
     "SELECT statistic, version, value >> 10, COUNT(*) FROM statistic_values GROUP BY 1, 2, 3 "
     "ORDER BY 1, 2, 3"},
};

// A sequence of posts moves players between values, blocks and buckets, and then every count in
// the index is compared with a fresh grouping of the values. A move that forgot to lower the old
// count or to raise the new one would make the two texts differ.
TEST_P(ServerTest, RankIndexCountsEveryBoardAsItsValuesDo) {
    // Player 0 goes from 100 (block 3, bucket 0) to 1024 (block 32, bucket 1) on the weekly board.
    // In the sums, player 1 goes from -3000 to -500, which is bucket -3 to bucket -1, because the
    // shift rounds downwards below zero. The posts must run in this order, as each one starts from
    // the value left by the last.
    struct Post {
        int player, value;
        const char* statistic;
    } posts[] = {
        {0, 100, weekly},        {1, 100, weekly},
        {2, 1023, weekly},       {0, 1024, weekly},       // up, into the next bucket
        {1, 5, weekly},                                   // lower: the best stays
        {2, 1024, weekly},                                // onto a tie, across a bucket
        {3, -1, weekly},         {3, -2000, weekly},      // below zero
        {0, 7, "TestTotal"},     {0, 2000, "TestTotal"},  // a sum moves up across buckets...
        {1, -3000, "TestTotal"}, {1, 2500, "TestTotal"},  // ...and down and back
        {2, 0, "TestTotal"},     {2, 0, "TestTotal"},     // unchanged
    };
    std::vector<std::string> tickets;
    for (int i = 0; i < 4; ++i) tickets.push_back(ticketOf(api->login("indexed-" + std::to_string(i))));
    for (const Post& p : posts)
        ASSERT_EQ(api->postValue(tickets[static_cast<std::size_t>(p.player)], p.value, p.statistic).status,
                  200);
    for (const auto& [counted, grouped] : indexedCounts) {
        // The query drops counts of 0, which remain possible once the last player has left a
        // value; grouping the values can never produce such a row.
        const std::string index = rows(counted);
        EXPECT_EQ(index, rows(grouped)) << counted;
        // Two empty results would also be equal. Asking for a TestTotal row proves that the index
        // holds something and covers both statistics.
        EXPECT_NE(index.find("TestTotal|"), std::string::npos) << index;
    }
}

// The test turns a current store back into an old one by dropping what later versions added, then
// starts the server on it. The second half raises the stored version beyond what the server knows
// and expects it to stop.
TEST_P(ServerTest, AStoreFromBeforeTheRankIndexGetsItAtStartAndANewerOneIsRefused) {
    const bool sqlite = GetParam() == Store::Sqlite;
    std::vector<std::string> tickets;
    for (int i = 0; i < 3; ++i) {
        tickets.push_back(ticketOf(api->login("old-" + std::to_string(i))));
        ASSERT_EQ(api->postValue(tickets.back(), 100 * (i + 1)).status, 200);
    }
    // The server has to be down before its tables are dropped, so that it neither writes to them
    // nor holds the old structure while the script runs.
    server.reset();
    // The store as the server before the rank index left it, which also kept custom ids in the
    // clear (the tickets, not the logins, carry the players across).
    execute(sqlite ? "DROP TABLE board_counts; DROP TABLE board_buckets; DROP TABLE board_blocks; "
                     "DROP TABLE server_meta; DROP INDEX players_name_look_key; "
                     "ALTER TABLE players DROP COLUMN name_look_key; "
                     "ALTER TABLE players RENAME COLUMN custom_id_hash TO custom_id; PRAGMA user_version = 0"
                   : "DROP TABLE board_counts, board_buckets, ad_events, board_blocks, server_meta; "
                     "ALTER TABLE players DROP COLUMN name_look_key; "
                     "ALTER TABLE players RENAME COLUMN custom_id_hash TO custom_id; "
                     "UPDATE schema_version SET version = 1");
    start();
    const Reply around =
        api->get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=1", tickets[0]);
    // The three players posted 100, 200 and 300. The first ticket belongs to the lowest value,
    // hence position 2 below.
    ASSERT_EQ(around.body["entries"].size(), 1u);
    EXPECT_EQ(around.body["entries"][0]["position"], 2);  // counted from the migrated values
    for (const auto& [counted, grouped] : indexedCounts) EXPECT_EQ(rows(counted), rows(grouped)) << counted;

    // A store from a newer server is left alone, and the server says why it stops.
    server.reset();
    execute(sqlite ? "PRAGMA user_version = 99" : "UPDATE schema_version SET version = 99");
    // The process is started directly on the same store, so that its failure to come up can be
    // examined instead of being treated as a broken set-up.
    const ServerProcess refused({}, storeArgs);
    EXPECT_FALSE(refused.ok());
    EXPECT_NE(refused.errors().find("newer than this server knows"), std::string::npos) << refused.errors();
}

TEST_P(ServerTest, UpdatesAreLimitedTo60AMinutePerPlayer) {
    const std::string ticket = ticketOf(api->login("eager"));
    const std::string other = ticketOf(api->login("calm"));
    // The values rise from 1 to 60, so the best value on the board afterwards also tells which
    // post was the last one accepted.
    for (int i = 1; i <= 60; ++i) ASSERT_EQ(api->postValue(ticket, i).status, 200) << i;
    const std::string before = stored();
    const Reply refused = api->postValue(ticket, 1000);
    EXPECT_EQ(refused.status, 429);
    EXPECT_EQ(refused.code(), "rate_limited");
    // A refused update leaves no trace at all, not even a record of the attempt.
    EXPECT_EQ(stored(), before);
    EXPECT_EQ(api->postValue(other, 5).status, 200);  // per player, not per server
    // The weekly board keeps the best value, so 60 here means that the refused 1000 never reached
    // it.
    EXPECT_EQ(api->board(ticket).body["entries"][0]["value"], 60);
}

// The limit has to be checked and counted as one step: if two posts could both see 59 earlier
// ones, more than 60 would pass. Each post adds 1 to a sum, so the answers, the total on the board
// and the rows in the store must all say 60.
TEST_P(ServerTest, TheUpdateLimitHoldsForPostsArrivingTogetherAndAcrossARestart) {
    const std::string ticket = ticketOf(api->login("hasty"));
    constexpr int clients = 8, postsEach = 10;  // 80 posts at once for one player: 60 may pass
    // `stored` hides the fixture's function of the same name inside this test; here it counts
    // accepted posts.
    std::atomic<int> stored{0}, refused{0}, other{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&] {
            // Each thread has its own client, so the requests really do overlap at the server.
            ApiClient mine(server->port());
            for (int k = 0; k < postsEach; ++k) {
                const int status = mine.postValue(ticket, 1, "TestTotal").status;
                // The conditional picks one of the three counters itself, not a copy of it, and
                // the increment is atomic. `other` catches any status that is neither success nor
                // the limit.
                ++(status == 200 ? stored : status == 429 ? refused : other);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(stored, 60);
    EXPECT_EQ(refused, clients * postsEach - 60);
    EXPECT_EQ(other, 0);
    EXPECT_EQ(api->board(ticket, "max=1", "TestTotal").body["entries"][0]["value"], 60);
    EXPECT_EQ(rows("SELECT COUNT(*) FROM statistic_updates"), "60|\n");
    // A restarted server knows the minute's updates from the store.
    start();
    // This post goes to the weekly board, while the sixty before it went to TestTotal: the limit
    // counts a player's updates across all statistics.
    EXPECT_EQ(api->postValue(ticket, 5).code(), "rate_limited");
    EXPECT_EQ(api->postValue(ticketOf(api->login("patient")), 5).status, 200);
}

// The top of a board is answered from memory; every write through the server shows in the next
// read all the same. A model of the board, kept here, is compared with every page read, through a
// random walk of posts (that raise a best, that do not, sums), name changes and pages within and
// beyond the rows kept in memory (100), on a board of more players than that.
TEST_P(ServerTest, EveryPageOfTheBoardShowsEveryWriteBeforeItThoughTheTopIsKeptInMemory) {
    // The 130 players sign in one straight after another, so the limits on new accounts and on
    // logins are raised to let them all through.
    start({"--accounts-per-hour", "1000", "--logins-per-minute", "1000"});
    // `present` is separate from the value because 0 is a possible value, and a player who has not
    // posted must not appear on the board.
    struct Entry {
        std::string playerId;
        std::int64_t value = 0;
        std::int64_t reached = 0;  // the order the value was reached in
        bool present = false;
    };
    constexpr int players = 130;
    // An empty name stands for a player who has not chosen one; the expected row then has no
    // displayName.
    std::vector<std::string> tickets, names(players);
    // Each board has one entry per player, at the player's number. The tickets and names use the
    // same index, so one number finds all three.
    std::map<std::string, std::vector<Entry>> model = {{weekly, {}}, {"TestTotal", {}}};
    for (int i = 0; i < players; ++i) {
        const Reply r = api->login("walker" + std::to_string(i));
        ASSERT_EQ(r.status, 200);
        tickets.push_back(ticketOf(r));
        for (auto& [statistic, entries] : model) entries.push_back({r.body["playerId"], 0, 0, false});
    }
    // The writes go over `api` and the reads over this connection, so a page has to show what came
    // in through a different one.
    ApiClient kept(server->port(), true);  // one connection, as a game holds it
    // The seed is fixed and the standard defines this generator's output, so each run takes the
    // same walk and the step in a failure message can be reproduced. An extra call to random()
    // would change every step after it.
    std::mt19937 random(24);
    std::int64_t updates = 0;
    // Builds the page the server should send: the players present, sorted by the board's rule and
    // cut to the range asked for. Pointers into the model are enough, as nothing changes it during
    // the call.
    auto page = [&](const std::string& statistic, int start, int max) {
        std::vector<const Entry*> board;
        for (const Entry& e : model[statistic])
            if (e.present) board.push_back(&e);
        // `reached` comes from a counter that grows with each post, so no two entries tie on both
        // fields. The order is complete, and it does not matter that std::sort may swap equal
        // elements.
        std::sort(board.begin(), board.end(), [](const Entry* a, const Entry* b) {
            return a->value != b->value ? a->value > b->value : a->reached < b->reached;
        });
        json expected = json::array();
        for (int k = start; k < std::min<int>(start + max, static_cast<int>(board.size())); ++k) {
            const Entry& e = *board[static_cast<std::size_t>(k)];
            json row = {{"position", k}, {"playerId", e.playerId}, {"value", e.value}};
            // Names are kept by player number and not in the entry, so the number is recovered by
            // finding the entry's address in the model.
            const auto who =
                static_cast<std::size_t>(std::find_if(model[statistic].begin(), model[statistic].end(),
                                                      [&](const Entry& m) { return &m == &e; }) -
                                         model[statistic].begin());
            if (!names[who].empty()) row["displayName"] = names[who];
            expected.push_back(row);
        }
        return expected;
    };
    // Of ten possible actions five post to the weekly board, one to the sum, one changes a name
    // and three read a page. That makes about three posts per player over the walk, well under the
    // limit of 60 a minute.
    for (int step = 0; step < 700; ++step) {
        const int who = static_cast<int>(random() % players);
        const std::size_t w = static_cast<std::size_t>(who);
        const unsigned action = random() % 10;
        if (action < 5) {
            // Most posts go below the kept rows once the board is full; some reach the top.
            const std::int64_t value = random() % 4 == 0 ? 900 + random() % 200 : random() % 700;
            ASSERT_EQ(api->postValue(tickets[w], static_cast<int>(value)).status, 200);
            Entry& e = model[weekly][w];
            ++updates;
            // The comparison is strict: posting the same value again leaves the entry alone, so
            // the player keeps the earlier place among ties.
            if (!e.present || value > e.value) e = {e.playerId, value, updates, true};
        } else if (action < 6) {
            const std::int64_t add = 1 + random() % 50;
            ASSERT_EQ(api->postValue(tickets[w], static_cast<int>(add), "TestTotal").status, 200);
            Entry& e = model["TestTotal"][w];
            // A sum changes with every post, since at least 1 is added, so the moment it was
            // reached is renewed each time.
            e = {e.playerId, e.value + add, ++updates, true};
        } else if (action < 7) {
            // The step number makes each name unique, so none of these requests can run into
            // name_taken.
            const std::string name = "Walker " + std::to_string(step);
            ASSERT_EQ(api->post("/v1/player/display-name", json{{"displayName", name}}, tickets[w]).status,
                      200);
            names[w] = name;
        } else {
            const std::string statistic = action < 9 ? weekly : "TestTotal";
            // One read in three starts anywhere from 0 to 139, which covers rows beyond the kept
            // 100 and starts beyond the 130 players. The others start in the first eight rows. A
            // start of 95 with max 20 crosses from kept rows to the rest.
            const int start =
                random() % 3 == 0 ? static_cast<int>(random() % 140) : static_cast<int>(random() % 8);
            const int max = 1 + static_cast<int>(random() % 20);
            const Reply r = kept.board(
                tickets[w], "start=" + std::to_string(start) + "&max=" + std::to_string(max), statistic);
            ASSERT_EQ(r.status, 200);
            ASSERT_EQ(r.body["entries"], page(statistic, start, max))
                << "step " << step << ": " << statistic << " from " << start << ", " << max;
        }
    }
}

// Each start() is a restart on the same data with another clock, which is how the test moves
// through time without waiting.
TEST_P(ServerTest, WeeklyBoardResetsOnMondayAndOldWeeksStayReadable) {
    start({"--clock", "2026-12-27T23:59:50Z"});  // a Sunday, ten seconds before the reset
    const std::string ticket = ticketOf(api->login("weekly"));
    ASSERT_EQ(api->postValue(ticket, 500).status, 200);
    const Reply sunday = api->board(ticket);
    EXPECT_EQ(sunday.body["nextReset"], "2026-12-28T00:00:00Z");
    const int lastWeek = sunday.body["version"];

    start({"--clock", "2026-12-28T00:00:05Z"});  // the same data, past midnight
    const Reply monday = api->board(ticket);     // the ticket outlives a restart
    ASSERT_EQ(monday.status, 200);
    EXPECT_EQ(monday.body["version"], lastWeek + 1);
    EXPECT_EQ(monday.body["nextReset"], "2027-01-04T00:00:00Z");
    EXPECT_TRUE(monday.body["entries"].empty());
    // 120 is below last week's 500 and still counts, because a best value belongs to one week's
    // version and not to the player for good.
    ASSERT_EQ(api->postValue(ticket, 120).status, 200);
    EXPECT_EQ(api->board(ticket).body["entries"][0]["value"], 120);
    // Asking for the old version shows its own row, and nextReset is then the moment that week
    // ended, not the next one to come.
    const Reply old = api->board(ticket, "version=" + std::to_string(lastWeek));
    ASSERT_EQ(old.body["entries"].size(), 1u);
    EXPECT_EQ(old.body["entries"][0]["value"], 500);
    EXPECT_EQ(old.body["nextReset"], "2026-12-28T00:00:00Z");
}

// The ticket is made at 10:00:00. It is tried one minute before a full day has passed and then
// just after, with a restart for each step in time.
TEST_P(ServerTest, TicketsExpireAfterADay) {
    start({"--clock", "2026-12-23T10:00:00Z"});
    const std::string ticket = ticketOf(api->login("sleepy"));
    start({"--clock", "2026-12-24T09:59:00Z"});
    // Using the ticket late does not prolong it: it is refused two minutes later by the clock, so
    // its life runs from the login.
    EXPECT_EQ(api->postValue(ticket, 1).status, 200);
    start({"--clock", "2026-12-24T10:00:01Z"});
    const Reply late = api->postValue(ticket, 2);
    EXPECT_EQ(late.status, 401);
    EXPECT_EQ(late.code(), "unauthorized");
    EXPECT_EQ(api->postValue(ticketOf(api->login("sleepy")), 2).status, 200);
}

// All threads add to one shared sum, where a lost or doubled update changes the total, while each
// also raises a best value of its own, where a mix-up between players changes the ranking.
TEST_P(ServerTest, SixteenClientsPostingAtOnceLoseAndDoubleNothing) {
    constexpr int clients = 16, posts = 3;
    const std::string shared = ticketOf(api->login("shared"));
    std::vector<std::string> own(clients);
    for (int i = 0; i < clients; ++i) own[i] = ticketOf(api->login("client" + std::to_string(i)));
    std::vector<std::thread> threads;
    // Each thread writes to its own element, so no lock is needed, and the counts are read only
    // after the threads have been joined.
    std::vector<int> failures(clients, 0);
    for (int i = 0; i < clients; ++i) {
        // `i` is captured by value because the loop goes on changing it while the threads run.
        threads.emplace_back([&, i] {
            ApiClient mine(server->port());
            for (int k = 0; k < posts; ++k) {
                // Sixteen clients with three posts each make 48 updates for the shared player,
                // which stays under the limit of 60 a minute.
                if (mine.postValue(shared, 1, "TestTotal").status != 200) ++failures[i];
                // Client i ends on 102 + 10 * i, so the clients' values never overlap and the
                // final order is known: client 15 leads with 252 and client 0 is last with 102.
                if (mine.postValue(own[i], 100 + i * 10 + k).status != 200) ++failures[i];
            }
        });
    }
    for (std::thread& t : threads) t.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    const Reply total = api->board(shared, "max=1", "TestTotal");
    EXPECT_EQ(total.body["entries"][0]["value"], clients * posts);
    const Reply board = api->board(shared, "max=100");
    ASSERT_EQ(board.body["entries"].size(), static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i)
        EXPECT_EQ(board.body["entries"][i]["value"], 100 + (clients - 1 - i) * 10 + posts - 1);
}

TEST_P(ServerTest, WritesArrivingTogetherKeepEachItsOwnOutcome) {
    // Writes that arrive at once may share a commit: one refused must take none of the others with
    // it, and each answer must be its own.
    constexpr int clients = 16;
    ASSERT_EQ(api->post("/v1/player/display-name", json{{"displayName", "Held Name"}},
                        ticketOf(api->login("holder")))
                  .status,
              200);
    std::vector<std::string> tickets;
    for (int i = 0; i < clients; ++i)
        tickets.push_back(ticketOf(api->login("together-" + std::to_string(i))));
    // Each thread stores its statuses in its own elements, and the checks wait until all have
    // finished.
    std::vector<int> named(clients), posted(clients);
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            ApiClient mine(server->port());
            // Odd players ask for the held name in another case.
            const std::string name = i % 2 ? "held NAME" : "Own Name " + std::to_string(i);
            // The name comes first and the value second on the same connection, so for odd players
            // a successful post follows directly on a refusal.
            named[i] = mine.post("/v1/player/display-name", json{{"displayName", name}}, tickets[i]).status;
            posted[i] = mine.postValue(tickets[i], 100 + i).status;
        });
    }
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < clients; ++i) {
        EXPECT_EQ(named[i], i % 2 ? 409 : 200) << i;
        EXPECT_EQ(posted[i], 200) << i;
    }
    const json board = api->board(tickets[0], "max=100").body["entries"];
    ASSERT_EQ(board.size(), static_cast<std::size_t>(clients));
    for (int i = 0; i < clients; ++i) {
        const json& row = board[static_cast<std::size_t>(i)];
        // Player i posted 100 + i, so the board runs backwards through the players: row 0 belongs
        // to player 15.
        const int who = clients - 1 - i;
        EXPECT_EQ(row["value"], 100 + who);
        EXPECT_EQ(row.contains("displayName"), who % 2 == 0) << row;
    }
    // Eight even players and the holder make nine names. A refused name that was stored all the
    // same would raise the count.
    EXPECT_EQ(rows("SELECT COUNT(*) FROM players WHERE display_name IS NOT NULL"), "9|\n");
}

// After a kill in the middle of the traffic, the sum on the board must lie between the posts that
// were answered and the posts that were sent. Each post adds 1, so the sum is the number of posts
// kept.
TEST_P(ServerTest, KilledMidRequestKeepsEveryAnsweredWriteAfterRestart) {
    const std::string ticket = ticketOf(api->login("survivor"));
    // `sent` is raised before a request and `answered` after its reply. This order makes them a
    // lower and an upper bound however the kill falls.
    std::atomic<int> answered{0}, sent{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 4; ++i) {
        threads.emplace_back([&] {
            ApiClient mine(server->port());
            for (int k = 0; k < 200; ++k) {
                ++sent;
                const Reply r = mine.postValue(ticket, 1, "TestTotal");
                if (r.status == 0) return;  // the server is gone
                if (r.status == 200) ++answered;
                // The threads all post for one player, so the limit of updates per minute may be
                // reached before the kill; the thread then simply ends.
                if (r.status == 429) return;
            }
        });
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Waits until some writes have been answered, so that the kill has something to endanger. The
    // deadline keeps a server that never answers from hanging the test.
    while (answered < 10 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    server->kill();
    for (std::thread& t : threads) t.join();
    start();
    const Reply total = api->board(ticketOf(api->login("survivor")), "max=1", "TestTotal");
    ASSERT_EQ(total.status, 200);
    const int kept = total.body["entries"][0]["value"];
    EXPECT_GE(kept, answered.load());
    // The sum may be above `answered`: a write can be committed and the server killed before its
    // reply gets out.
    EXPECT_LE(kept, sent.load());
    EXPECT_EQ(api->get("/healthz").status, 200);
}

// Reads and writes at once, steadily, on one SQLite file: the write-ahead log must keep starting
// afresh. A log that only ever grows took 842 MB in half a minute of such a load.
TEST(SqliteServer, WriteAheadLogStaysBoundedUnderSteadyReadsAndWrites) {
    const std::filesystem::path dir = freshDir("steady-load");
    // Each writer posts 400 values in a row, far more than the 60 a minute the other tests run
    // into, so the limit is raised out of the way.
    ServerProcess server(dir, {"--config", testConfig().string(), "--updates-per-minute", "1000000"});
    ASSERT_TRUE(server.ok()) << server.errors();
    // The server's bound: 4000 pages of 4 KiB, and one commit's pages on top.
    constexpr std::uintmax_t limit = 17u << 20;
    constexpr int writers = 4, postsEach = 400, readers = 8;
    // `writing` counts the writers still at work. The readers and the sampling loop below all run
    // until it drops to 0.
    std::atomic<int> writing{writers}, failures{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < writers; ++w) {
        threads.emplace_back([&, w] {
            ApiClient mine(server.port());
            const std::string ticket = ticketOf(mine.login("writer-" + std::to_string(w)));
            for (int k = 1; k <= postsEach; ++k)  // each one a better value, so each one writes
                if (mine.postValue(ticket, k * 10 + w).status != 200) ++failures;
            // A failed post is counted and does not end the thread, so this line is reached in
            // every writer. If one left early without it, the readers and the sampling loop would
            // never stop.
            --writing;
        });
    }
    // SQLite cannot start the log afresh while a reader still uses it, so steady overlapping reads
    // are what could make it grow without end.
    for (int r = 0; r < readers; ++r) {
        threads.emplace_back([&, r] {
            ApiClient mine(server.port());
            const std::string ticket = ticketOf(mine.login("reader-" + std::to_string(r)));
            while (writing > 0) {
                if (mine.board(ticket).status != 200) ++failures;
                mine.get("/v1/leaderboard/around-player?statistic=TarmishWeeklyLeaderBoard&max=5", ticket);
            }
        });
    }
    std::uintmax_t largest = 0;
    const std::filesystem::path wal = dir / "korvela-server.db-wal";
    while (writing > 0) {
        // The log may not exist yet when the first sample is taken. The overload with an error
        // code does not throw, but it returns the largest possible number on failure, so such a
        // sample has to be left out of the maximum.
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(wal, ec);
        if (!ec) largest = std::max(largest, size);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures, 0);
    // 4000 pages of 4096 bytes are 16,384,000 bytes, and 17 << 20 is 17,825,792, which leaves
    // about 1.4 million bytes for one commit.
    EXPECT_LE(largest, limit) << "the log reached " << (largest >> 20) << " MiB";
}

// Runs every TEST_P of this suite once on SQLite and once on PostgreSQL, with the store in the
// test's name. A new TEST_P joins both runs by itself, so SQL that it passes to execute() or
// rows() has to work on both or branch on GetParam().
INSTANTIATE_TEST_SUITE_P(Stores, ServerTest, ::testing::Values(Store::Sqlite, Store::Postgres), storeName);

}  // namespace
}  // namespace kv::test
