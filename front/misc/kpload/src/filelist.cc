// File-name lists: the input names as entered and after expansion.
#include "kpload.h"

#include <cstdio>
#include <cstdlib>

FileNameList kpload_input_names;
FileNameList kpload_expanded_names;

// Sixteen zeroed slots, so a new list is already NULL-terminated; a failed allocation ends the
// process.
void allocate_file_parms(FileNameList *list)
{
    list->count = 0;
    list->capacity = 16;
    list->items =
        static_cast<char **>(std::calloc(static_cast<size_t>(list->capacity), sizeof(char *)));
    if (list->items == nullptr) {
        list->capacity = 0;
        std::fputs("Failed to allocate space for filenames.\n", stderr);
        kpload_exit_failure();
    }
}

int add_filename_to_list(char *name, FileNameList *list)
{
    // A list with no storage rejects every name with 1.
    if (list->items == nullptr) return 1;
    // One slot stays free for the terminating NULL: with count 15 and capacity 16 the list doubles
    // to 32 before the sixteenth name goes in.
    if (list->count + 1 >= list->capacity) {
        // Grow before appending, so that a failure leaves the list whole.
        if (list->capacity > INT32_MAX / 2) return 1;
        int32_t capacity = list->capacity * 2;
        auto *grown = static_cast<char **>(
            std::realloc(list->items, static_cast<size_t>(capacity) * sizeof(char *)));
        if (grown == nullptr) return 1;
        for (int32_t i = list->count; i < capacity; ++i) grown[i] = nullptr;
        list->items = grown;
        list->capacity = capacity;
    }
    // The pointer is stored as given, not copied.
    list->items[list->count++] = name;
    list->items[list->count] = nullptr;
    return 0;
}
