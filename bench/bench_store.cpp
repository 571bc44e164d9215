// The store's work on real database files of 10 thousand, 100 thousand and 1 million
// records: one capture (insert plus pruning at the limit), counting, and reading pages.
//
//   build/bench/bench_store [--benchmark_filter=...]
//
// The databases are made once under the build folder's bench-data/ and reused.
#include <SQLiteCpp/Database.h>
#include <SQLiteCpp/Statement.h>
#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "store/history_store.h"

namespace {

namespace fs = std::filesystem;

// One in a hundred records holds the keyword; one in a thousand is pinned.
const std::string KEYWORD = "needle";

std::string record_text(long long i) {
    std::string s = "clipboard record " + std::to_string(i) +
                    " — some copied words, a path /home/user/docs/file" + std::to_string(i % 97) +
                    ".txt and a little more text to look like a real copy";
    if (i % 100 == 0)
        s += " " + KEYWORD;
    return s;
}

std::string make_database(long long n) {
    fs::create_directories(LYCLIP_BENCH_DATA);
    const std::string path =
        std::string(LYCLIP_BENCH_DATA) + "/history-" + std::to_string(n) + ".db";
    if (fs::exists(path))
        return path;
    const std::string tmp = path + ".partial";
    fs::remove(tmp);
    { store::HistoryStore schema(tmp); }
    {
        SQLite::Database db(tmp, SQLite::OPEN_READWRITE);
        db.exec("PRAGMA journal_mode=DELETE");
        db.exec("BEGIN");
        SQLite::Statement q(
            db,
            "INSERT INTO clipboard_data (category, group_id, type, data, icon, isTop,"
            " createTime, updateTime) VALUES (0, 0, 'text', ?, './icon/text.png', ?,"
            " '2026-01-01 00:00:00', '2026-01-01 00:00:00')");
        for (long long i = 1; i <= n; ++i) {
            q.bind(1, store::encode_data(store::Json(record_text(i))));
            q.bind(2, i % 1000 == 0 ? "True" : "False");
            q.exec();
            q.reset();
        }
        db.exec("COMMIT");
        db.exec("PRAGMA journal_mode=WAL");
    }
    fs::rename(tmp, path);
    return path;
}

store::HistoryStore& store_for(long long n) {
    static std::map<long long, std::unique_ptr<store::HistoryStore>> stores;
    auto& s = stores[n];
    if (!s) {
        s = std::make_unique<store::HistoryStore>(make_database(n));
        // A database made before the counts and the search index gets them filled once
        // (kept in the file).
        while (!s->build_counts_step().done) {
        }
        while (!s->build_search_index_step(50000).done) {
        }
    }
    return *s;
}

// One capture at the limit: the new record goes in, the oldest unpinned one goes out, so
// the history keeps its size from one iteration to the next. range(1): 1 with the most
// deletions kept for the sync (each capture then looks for its own among them).
void BM_Capture(benchmark::State& state) {
    const long long n = state.range(0);
    auto& db = store_for(n);
    const long long limit = db.count_items(0);
    struct Deletions {
        std::string path;
        explicit Deletions(const std::string& p, bool kept) : path(kept ? p : "") {
            if (path.empty())
                return;
            SQLite::Database raw(path, SQLite::OPEN_READWRITE);
            raw.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
                     std::to_string(store::DELETIONS_KEPT) +
                     ") INSERT OR IGNORE INTO lyclip_deleted (digest, deleted_at) SELECT"
                     " -i, '2026-12-01 08:00:00' FROM n");
        }
        ~Deletions() {
            if (!path.empty())
                SQLite::Database(path, SQLite::OPEN_READWRITE).exec("DELETE FROM lyclip_deleted");
        }
    } deletions(db.db_path(), state.range(1) != 0);
    store::HistoryItem item;
    item.type = "text";
    item.icon = "./icon/text.png";
    long long i = 0;
    for (auto _ : state) {
        item.data = record_text(n + ++i);
        db.add_item(item, 0);
        auto removed = db.prune_oldest_non_top_items(limit, 0);
        benchmark::DoNotOptimize(removed);
    }
}

// A keystroke's count, as the list makes it (marking where the pages start).
void BM_Count(benchmark::State& state) {
    auto& db = store_for(state.range(0));
    const std::string kw = state.range(1) ? KEYWORD : "";
    store::MatchMarks marks;
    marks.step = 200;
    // Once untimed: the figure is a search on a file the system has in its cache (right
    // after the file was pushed out of it, the first search reads its pages from disk).
    db.count_items(0, kw, 0, &marks);
    for (auto _ : state)
        benchmark::DoNotOptimize(db.count_items(0, kw, 0, &marks));
}

// range(1): 0 first page, 1 a middle page, 2 the last page; range(2): with the keyword.
void BM_Page(benchmark::State& state) {
    auto& db = store_for(state.range(0));
    const std::string kw = state.range(2) ? KEYWORD : "";
    // As the list does: a search is counted once, which marks where its pages start.
    store::MatchMarks marks;
    marks.step = 200;
    const long long total = db.count_items(0, kw, 0, &marks);
    const long long offsets[] = {0, total / 2, std::max(0LL, total - 200)};
    const long long offset = offsets[state.range(1)];
    db.get_items_page(0, 200, offset, kw, 0, &marks);  // once untimed, as above
    for (auto _ : state) {
        auto page = db.get_items_page(0, 200, offset, kw, 0, &marks);
        benchmark::DoNotOptimize(page);
    }
}

// Opening a store instance, as every block read of the list does.
void BM_Open(benchmark::State& state) {
    const std::string path = make_database(state.range(0));
    for (auto _ : state) {
        store::HistoryStore db(path);
        benchmark::DoNotOptimize(db.table());
    }
}

void sizes(benchmark::internal::Benchmark* b, bool pages, bool keyword) {
    for (long long n : {10'000LL, 100'000LL, 1'000'000LL}) {
        for (int kw = 0; kw <= (keyword ? 1 : 0); ++kw) {
            if (pages) {
                for (int pos = 0; pos < 3; ++pos)
                    b->Args({n, pos, kw});
            } else if (keyword) {
                b->Args({n, kw});
            } else {
                b->Args({n});
            }
        }
    }
}

}  // namespace

BENCHMARK(BM_Capture)
    ->Apply([](auto* b) {
        for (long long n : {10'000LL, 100'000LL, 1'000'000LL})
            for (int deletions : {0, 1})
                b->Args({n, deletions});
    }) -> Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Open)->Apply([](auto* b) { sizes(b, false, false); }) -> Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Count)->Apply([](auto* b) { sizes(b, false, true); }) -> Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Page)->Apply([](auto* b) { sizes(b, true, true); }) -> Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
