// Feeds arbitrary bytes to the options-file reader; a text it accepts has
// its one-character values decoded and is matched against a small table and
// turned into options in use, as the command does.  Nothing may crash, leak or read out of bounds.
#include "kpload.h"
#include "optcolumns.h"
#include "optfile.h"

#include <zelkload.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// The table the [columns] list is matched against.
void set_table(void)
{
    static char names[][8] = {"id", "name", "born", "t", "ts"};
    static char types[][32] = {"INTEGER", "VARCHAR", "ANSIDATE", "TIME WITHOUT TIME ZONE",
                               "TIMESTAMP WITH TIME ZONE"};
    static TableColumn columns[6];
    for (int i = 0; i < 5; ++i) {
        columns[i] = TableColumn{};
        columns[i].name = names[i];
        columns[i].datatype = types[i];
        columns[i].nullable = 'Y';
    }
    columns[5] = TableColumn{};
    kpload_columns = columns;
    kpload_column_count = 5;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    set_table();
    kpload_options = kpload_generate_merge();
    if (kpload_options == nullptr) return 0;
    FileNameList inputs{};
    allocate_file_parms(&inputs);

    std::string messages;
    if (kpload_read_opt_text(reinterpret_cast<const char *>(data), size, &inputs, &messages)) {
        messages.clear();
        // The one-character values are decoded as the command decodes them.
        for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) {
            if (o->key == nullptr || o->value == nullptr) continue;
            for (const char *key : {"field", "record", "escape char", "quote char", "money char",
                                    "substitute char"}) {
                char character[5];
                if (std::strcmp(o->key, key) == 0)
                    (void)zelkload_decode_char(o->value, character, nullptr);
            }
        }
        if (kpload_match_optfile_columns(&messages)) {
            convert_optfile_to_args();
            kpload_build_stage2(&kpload_ctx);
            std::free(kpload_ctx.stage2_argv);
            kpload_ctx.stage2_argv = nullptr;
            kpload_ctx.stage2_argc = 0;
        }
    }

    kpload_free_optfile();
    for (MergedOption *o = kpload_options; o->kind != MO_KIND_END; ++o) std::free(o->value);
    std::free(kpload_options);
    kpload_options = nullptr;
    std::free(inputs.items);
    kpload_columns = nullptr;
    kpload_column_count = 0;
    return 0;
}
