// The work of the set-up steps that look the table's columns up by name
// (the attribute list, its default values, the date formats and the
// options file's [columns]) grows with the number of columns, never with
// its square. Work is counted, not timed: the allocations this program's
// operator new makes while a step runs, with column names too long for a
// string to hold without one, so that every copy of a name counts.
#include "kpload.h"
#include "loadargs.h"
#include "optcolumns.h"
#include "optfile.h"

#include <zelkload.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <new>
#include <string>

namespace {
std::atomic<uint64_t> g_allocations{0};

void *counted_allocation(std::size_t n) noexcept
{
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
}  // namespace

// Every form of new and delete that is not over-aligned is replaced, so
// that what any of them took from malloc goes back to free (under
// AddressSanitizer too, whose own forms would otherwise meet ours).
void *operator new(std::size_t n)
{
    if (void *p = counted_allocation(n)) return p;
    throw std::bad_alloc();
}
void *operator new[](std::size_t n)
{
    if (void *p = counted_allocation(n)) return p;
    throw std::bad_alloc();
}
void *operator new(std::size_t n, const std::nothrow_t &) noexcept { return counted_allocation(n); }
void *operator new[](std::size_t n, const std::nothrow_t &) noexcept
{
    return counted_allocation(n);
}
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void *p) noexcept { std::free(p); }
void operator delete[](void *p) noexcept { std::free(p); }
void operator delete(void *p, std::size_t) noexcept { std::free(p); }
void operator delete[](void *p, std::size_t) noexcept { std::free(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { std::free(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { std::free(p); }
#pragma GCC diagnostic pop

namespace {

std::string column_name(int i)
{
    char name[64];
    std::snprintf(name, sizeof name, "a_column_of_a_wide_table_%04d", i);
    return name;
}

// The names of n columns joined by `separator`, in capitals, each followed
// by `suffix`.
std::string capitals(int n, const char *suffix, const char *separator)
{
    std::string list;
    for (int i = 0; i < n; ++i) {
        std::string name = column_name(i);
        for (char &c : name)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (i > 0) list += separator;
        list += name + suffix;
    }
    return list;
}

// A table of n date columns (kpload_columns) and a merged option table,
// for the time of one step; everything comes back at the end.
class WideTable {
public:
    explicit WideTable(int n)
    {
        saved_options_ = kpload_options;
        saved_columns_ = kpload_columns;
        saved_count_ = kpload_column_count;
        saved_ctx_ = kpload_ctx;
        kpload_options = kpload_generate_merge();
        kpload_columns = static_cast<TableColumn *>(
            std::calloc(static_cast<size_t>(n) + 1, sizeof(TableColumn)));
        for (int i = 0; i < n; ++i) {
            kpload_columns[i].name = strdup(column_name(i).c_str());
            kpload_columns[i].datatype = strdup("ANSIDATE");
            kpload_columns[i].nullable = 'Y';
        }
        kpload_column_count = n;
        std::strcpy(kpload_ctx.regular_case, "LOWER");
        std::strcpy(kpload_ctx.delimited_case, "MIXED");
        allocate_file_parms(&inputs_);
    }
    ~WideTable()
    {
        kpload_free_optfile();
        kpload_free_default_pairs();
        kpload_free_columns();
        for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) std::free(o->value);
        std::free(kpload_options);
        kpload_options = saved_options_;
        kpload_columns = saved_columns_;
        kpload_column_count = saved_count_;
        kpload_ctx = saved_ctx_;
        std::free(inputs_.items);
    }
    WideTable(const WideTable &) = delete;
    WideTable &operator=(const WideTable &) = delete;

    FileNameList *inputs() { return &inputs_; }

private:
    MergedOption *saved_options_;
    TableColumn *saved_columns_;
    int32_t saved_count_;
    LoaderContext saved_ctx_;
    FileNameList inputs_{};
};

TEST(SetUpWork, GrowsWithTheColumnsNotWithTheirSquare)
{
    struct Step {
        const char *what;
        // Runs the step on the table of n columns (its preparation first);
        // the allocations of the step alone.
        std::function<uint64_t(WideTable &, int n)> run;
    };
    auto counted = [](const std::function<void()> &step) {
        const uint64_t before = g_allocations.load();
        step();
        return g_allocations.load() - before;
    };
    const Step steps[] = {
        {"the attribute list for the engine",
         [&](WideTable &, int n) {
             const std::string list = capitals(n, "", ",");
             char *engine = nullptr;
             uint64_t work =
                 counted([&] { engine = process_attributes(&kpload_ctx, list.c_str()); });
             EXPECT_EQ(std::strncmp(engine, "\"a_column_of_a_wide_table_0000\",", 32), 0);
             std::free(engine);
             return work;
         }},
        {"the default values of the columns left out",
         [&](WideTable &, int n) {
             std::string list = capitals(n, "", ",");
             kpload_ctx.attributes = list.data();
             int ok = 0;
             uint64_t work = counted([&] { ok = kpload_set_constant_values(&kpload_ctx); });
             EXPECT_EQ(ok, 1);
             kpload_ctx.attributes = nullptr;
             return work;
         }},
        {"the date formats",
         [&](WideTable &, int n) {
             const std::string list = capitals(n, "=%d.%m.%Y", ",");
             char *engine = nullptr;
             uint64_t work =
                 counted([&] { engine = process_dateformats(&kpload_ctx, list.c_str(), 0); });
             EXPECT_EQ(std::strncmp(engine, "\"a_column_of_a_wide_table_0000\"=%d.%m.%Y,", 41), 0);
             std::free(engine);
             return work;
         }},
        {"the options file's [columns]",
         [&](WideTable &table, int n) {
             const std::string text = "[columns]\n" + capitals(n, "\n", "");
             std::string messages;
             EXPECT_TRUE(kpload_read_opt_text(text.data(), text.size(), table.inputs(), &messages))
                 << messages;
             bool ok = false;
             uint64_t work = counted([&] { ok = kpload_match_optfile_columns(&messages); });
             EXPECT_TRUE(ok) << messages;
             return work;
         }},
    };
    const int n = 300;
    for (const Step &step : steps) {
        uint64_t work[2];
        for (int i = 0; i < 2; ++i) {
            WideTable table(n << i);
            work[i] = step.run(table, n << i);
        }
        // Twice the columns: about twice the work (four times would be the
        // square).
        EXPECT_GT(work[0], static_cast<uint64_t>(n)) << step.what;
        EXPECT_LE(work[1] * 10, work[0] * 25) << step.what << ": " << work[0] << ", " << work[1];
    }
}

}  // namespace
