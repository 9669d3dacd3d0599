// Cloud-storage credentials read from the --credential_path file.
#include "credentials.h"

#include <zelkload.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <unistd.h>

// Set only after the whole file parsed; the strings of its record point into the locked credential
// buffer, not into copies.
CredentialInfo *kpload_credential_info;

namespace {

// The file's text, locked in memory while it holds secrets.
char *credential_buffer;
// The bytes locked: the file size plus one for the terminating zero.
size_t credential_length;

// Whether the process could dump core before the secrets came (-1: not
// changed). While they are held it cannot: a core dump (or a debugger
// attaching as the same user) would show them.
int dumpable_before = -1;

// The whole pages of a buffer: the range excluded from core dumps.
void page_range(void *address, size_t length, char **start, size_t *span)
{
    // The page size is taken to be a power of two, so masking with ~(page - 1) rounds down.
    const uintptr_t page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    const uintptr_t first = reinterpret_cast<uintptr_t>(address) & ~(page - 1);
    // The start rounds down and the end rounds up. With 4096-byte pages, address 0x1010 and length
    // 100 give start 0x1000 and span 0x1000.
    const uintptr_t end = (reinterpret_cast<uintptr_t>(address) + length + page - 1) & ~(page - 1);
    *start = reinterpret_cast<char *>(first);
    *span = end - first;
}

void wipe(void *address, size_t length)
{
    // Volatile stores keep the compiler from dropping the zeroing of memory that is freed right
    // after.
    volatile unsigned char *p = static_cast<volatile unsigned char *>(address);
    for (size_t i = 0; i < length; ++i) p[i] = 0;
}

// The values of one file, by key.
struct CredentialValues {
    char *aws_access_key, *aws_secret_key, *aws_session_token, *aws_endpoint, *aws_region;
    char *azure_endpoint, *azure_client_id, *azure_client_secret;
    char *gcs_email, *gcs_private_key_id, *gcs_private_key;
};

// Keys compare without regard to case; an unknown key gives NULL. A key given twice keeps its last
// value.
char **value_slot(CredentialValues &v, const char *key)
{
    static constexpr struct {
        const char *key;
        char *CredentialValues::*slot;
    } keys[] = {
        {"AWS_ACCESS_KEY", &CredentialValues::aws_access_key},
        {"AWS_SECRET_KEY", &CredentialValues::aws_secret_key},
        {"AWS_SESSION_TOKEN", &CredentialValues::aws_session_token},
        {"AWS_ENDPOINT", &CredentialValues::aws_endpoint},
        {"AWS_REGION", &CredentialValues::aws_region},
        {"AZURE_CLIENT_ENDPOINT", &CredentialValues::azure_endpoint},
        {"AZURE_CLIENT_ID", &CredentialValues::azure_client_id},
        {"AZURE_CLIENT_SECRET", &CredentialValues::azure_client_secret},
        {"GCS_EMAIL", &CredentialValues::gcs_email},
        {"GCS_PRIVATE_KEY_ID", &CredentialValues::gcs_private_key_id},
        {"GCS_PRIVATE_KEY", &CredentialValues::gcs_private_key},
    };
    for (const auto &k : keys) {
        if (strcasecmp(k.key, key) == 0) return &(v.*k.slot);
    }
    return nullptr;
}

// Returns 0 so that callers can return its result directly.
int invalid_line(const char *key)
{
    std::fprintf(stderr, "Invalid Credential info provided '%s'\n", key);
    std::fputs("Unable to set Credential\n", stderr);
    return 0;
}

// The AWS record; without a region, the region is the second part of the
// endpoint split at full stops ("s3.REGION.domain").  The region's text is
// kept in the same block as the record.
AwsCredentials *make_aws(const CredentialValues &v)
{
    const char *region_start = nullptr;
    size_t region_len = 0;
    // An explicit region always wins; the derived one is used only when the endpoint is set and
    // the region is not.
    if (v.aws_endpoint != nullptr && v.aws_region == nullptr) {
        const char *first = std::strchr(v.aws_endpoint, '.');
        if (first != nullptr) {
            region_start = first + 1;
            const char *second = std::strchr(region_start, '.');
            region_len = second != nullptr ? static_cast<size_t>(second - region_start)
                                           : std::strlen(region_start);
        }
        // An endpoint without a full stop, or with an empty second part such as "s3..x", yields no
        // region. For "s3.eu-west-1.example.com" the region is "eu-west-1".
        if (region_len == 0) region_start = nullptr;
    }
    // The derived region and its terminator follow the record in the same allocation, so freeing
    // the record frees the region as well.
    size_t extra = region_start != nullptr ? region_len + 1 : 0;
    auto *aws = static_cast<AwsCredentials *>(std::calloc(1, sizeof(AwsCredentials) + extra));
    if (aws == nullptr) {
        std::fputs("Unable to allocate memory for AWS Credentials\n", stderr);
        return nullptr;
    }
    aws->endpoint = v.aws_endpoint;
    aws->region = v.aws_region;
    aws->access_key = v.aws_access_key;
    aws->secret_key = v.aws_secret_key;
    aws->session_token = v.aws_session_token;
    if (region_start != nullptr) {
        char *region = reinterpret_cast<char *>(aws + 1);
        std::memcpy(region, region_start, region_len);
        region[region_len] = '\0';
        aws->region = region;
    }
    return aws;
}

}  // namespace

// ---- buffer and texts ------------------------------------------------------

int lock_credential_buffer(void *address, size_t length)
{
    // mlock keeps the pages out of swap; when it fails, nothing is advised and the caller still
    // owns and frees the buffer.
    if (mlock(address, length) != 0) return 0;
    // Nor is it written into a core dump.
    char *start = nullptr;
    size_t span = 0;
    page_range(address, length, &start, &span);
    madvise(start, span, MADV_DONTDUMP);
    return 1;
}

void clear_unlock_free_credential_buffer(void *address, size_t length)
{
    // Null or empty does nothing, so this can be called when no buffer is held.
    if (address == nullptr || length == 0) return;
    // The secrets are wiped before the dump exclusion and the lock are lifted, so they never sit
    // in a dumpable or swappable page.
    wipe(address, length);
    char *start = nullptr;
    size_t span = 0;
    page_range(address, length, &start, &span);
    madvise(start, span, MADV_DODUMP);
    munlock(address, length);
    std::free(address);
}

void erase_string(char *text)
{
    if (text != nullptr) wipe(text, std::strlen(text));
}

// Frees the record (for AWS, the derived region too) and the info, and leaves the slot null; the
// value strings belong to the credential buffer and are not freed here.
void free_credential_infos(CredentialInfo **slot)
{
    if (slot == nullptr || *slot == nullptr) return;
    std::free((*slot)->record);
    std::free(*slot);
    *slot = nullptr;
}

void kpload_clear_credential_buffer(void)
{
    clear_unlock_free_credential_buffer(credential_buffer, credential_length);
    credential_buffer = nullptr;
    credential_length = 0;
    // Restores the dumpable flag saved when the buffer was taken, once: resetting it to -1 makes a
    // later call leave the flag alone.
    if (dumpable_before >= 0) {
        prctl(PR_SET_DUMPABLE, dumpable_before, 0, 0, 0);
        dumpable_before = -1;
    }
}

void kpload_release_credentials(void)
{
    // The buffer goes first, then the record whose strings point into it.
    kpload_clear_credential_buffer();
    free_credential_infos(&kpload_credential_info);
}

// ---- parsing ---------------------------------------------------------------

int unflatten_string(char *text, size_t length)
{
    // Rewrites in place: backslash-n becomes a newline and a doubled backslash becomes one, and
    // the count of replacements is returned. The 4 bytes a\nb become a, newline, b, and the freed
    // fourth byte is zeroed; the result is 1.
    int replaced = 0;
    size_t out = 0;
    for (size_t in = 0; in < length; ++in) {
        // Any other backslash pair, or a backslash as the last byte, is copied unchanged.
        if (text[in] == '\\' && in + 1 < length && (text[in + 1] == 'n' || text[in + 1] == '\\')) {
            text[out++] = text[in + 1] == 'n' ? '\n' : '\\';
            ++in;
            ++replaced;
        } else {
            text[out++] = text[in];
        }
    }
    // Clear the bytes the line gave up, so no piece of a secret lingers
    // after its end.
    wipe(text + out, length - out);
    return replaced;
}

// Splits the next line off in place and advances the cursor past its newline; NULL once the cursor
// reaches the terminating zero, so an empty text yields no lines.
char *read_line_from_buffer(char **cursor)
{
    char *line = *cursor;
    if (line == nullptr || *line == '\0') return nullptr;
    char *end = std::strchr(line, '\n');
    if (end != nullptr) {
        *end = '\0';
        *cursor = end + 1;
    } else {
        end = line + std::strlen(line);
        *cursor = end;
    }
    size_t length = static_cast<size_t>(end - line);
    // Files written on Windows end their lines with CR LF.
    if (length > 0 && line[length - 1] == '\r') line[--length] = '\0';
    // Unescaping after the split means an escaped newline inside a value never ends the line.
    unflatten_string(line, length);
    return line;
}

// The value is everything after the first '=', so it may itself contain '='.
int read_and_set_credential_infos(char *buffer, CredentialInfo *info, char *(*line_reader)(char **))
{
    CredentialValues v{};
    char *cursor = buffer;
    for (char *line; (line = line_reader(&cursor)) != nullptr;) {
        char *equals = std::strchr(line, '=');
        if (equals == nullptr) return invalid_line("");  // the line itself may be a secret
        *equals = '\0';
        char **slot = value_slot(v, line);
        if (slot == nullptr) return invalid_line(line);
        *slot = equals + 1;
    }

    int32_t kind;
    // The first match below wins: a session token, then any AWS key, then Azure, then GCS. A file
    // with AWS_ACCESS_KEY and GCS_EMAIL counts as AWS keys, and the GCS value is ignored.
    if (v.aws_session_token != nullptr)
        kind = KPLOAD_CRED_AWS_TOKEN;
    else if (v.aws_access_key != nullptr || v.aws_secret_key != nullptr)
        kind = KPLOAD_CRED_AWS_KEYS;
    else if (v.azure_endpoint != nullptr || v.azure_client_id != nullptr ||
             v.azure_client_secret != nullptr)
        kind = KPLOAD_CRED_AZURE;
    else if (v.gcs_email != nullptr || v.gcs_private_key_id != nullptr ||
             v.gcs_private_key != nullptr)
        kind = KPLOAD_CRED_GCS;
    else {
        std::fputs("Unable to determine authentication type from credential names\n", stderr);
        std::fputs("Unable to set Credential\n", stderr);
        return 0;
    }

    void *record = nullptr;
    if (kind == KPLOAD_CRED_AWS_TOKEN || kind == KPLOAD_CRED_AWS_KEYS) {
        record = make_aws(v);
    } else if (kind == KPLOAD_CRED_AZURE) {
        auto *azure = static_cast<AzureCredentials *>(std::calloc(1, sizeof(AzureCredentials)));
        if (azure == nullptr)
            std::fputs("Unable to allocate memory for Azure Credentials\n", stderr);
        else
            *azure = {v.azure_endpoint, v.azure_client_id, v.azure_client_secret, nullptr};
        record = azure;
    } else {
        auto *gcs = static_cast<GcsCredentials *>(std::calloc(1, sizeof(GcsCredentials)));
        if (gcs == nullptr)
            std::fputs("Unable to allocate memory for GCS Credentials\n", stderr);
        else
            *gcs = {v.gcs_email, v.gcs_private_key_id, v.gcs_private_key};
        record = gcs;
    }
    // On an allocation failure the message has already been printed, and info is left untouched.
    if (record == nullptr) return 0;
    info->kind = kind;
    info->record = record;
    return 1;
}

// ---- the file --------------------------------------------------------------

int kpload_set_credential_info(LoaderContext *ctx)
{
    const char *path = ctx->credential_path;
    // No path means no credentials were asked for, which counts as success.
    if (path == nullptr) return 1;
    int absolute = 0;
    if (kpload_is_path_absolute(path, &absolute) == -1) {
        std::fprintf(stderr, "Error while checking credential path '%s'\n", path);
        return 0;
    }
    if (!absolute) {
        std::fprintf(stderr, "Credential path '%s' is not absolute\n", path);
        return 0;
    }
    int regular = 0, directory = 0;
    if (kpload_file_stat(path, &regular, &directory) != 0 || !regular) {
        std::fprintf(stderr, "Credential file '%s' does not exist\n", path);
        return 0;
    }
    int64_t size = kpload_file_size(path);
    // An empty file fails here rather than giving a record with no values.
    if (size < 1) {
        std::fprintf(stderr, "Credential file '%s' does not exist or is empty\n", path);
        return 0;
    }

    // A second call replaces what an earlier one read.
    kpload_release_credentials();
    // The extra byte, zeroed by the memset below, ends the text for the string routines.
    size_t length = static_cast<size_t>(size) + 1;
    // Whole pages of its own, so that they can be kept out of core dumps.
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounding up to whole pages also satisfies aligned_alloc, which needs a size that is a
    // multiple of the alignment. With 4096-byte pages a 5000-byte file gives length 5001 and span
    // 8192; a length too near SIZE_MAX gives 0 and fails as an allocation.
    const size_t span = length <= SIZE_MAX - page ? (length + page - 1) / page * page : 0;
    char *buffer = span != 0 ? static_cast<char *>(std::aligned_alloc(page, span)) : nullptr;
    if (buffer != nullptr) std::memset(buffer, 0, span);
    if (buffer == nullptr) {
        std::fputs("Memory allocation for Credentials buffer failed\n", stderr);
        return 0;
    }
    if (!lock_credential_buffer(buffer, length)) {
        int error = errno;
        std::free(buffer);
        std::fprintf(stderr, "Could not mlock credentials buffer, errno = %d\n", error);
        return 0;
    }
    // From here the buffer is held globally, so each later failure releases it with
    // kpload_clear_credential_buffer.
    credential_buffer = buffer;
    credential_length = length;
    // The earlier dumpable flag is saved only once; if reading or clearing it fails, -1 means
    // nothing is restored later.
    if (dumpable_before < 0) {
        dumpable_before = prctl(PR_GET_DUMPABLE, 0, 0, 0, 0);
        if (dumpable_before < 0 || prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) dumpable_before = -1;
    }

    // At most length - 1 bytes are read, so the last byte stays zero.
    int64_t got = kpload_read_file_stream(path, buffer, length - 1);
    if (got < 0) {
        kpload_clear_credential_buffer();
        std::fprintf(stderr, "Unable to read Credential file %s\n", path);
        return 0;
    }

    auto *info = static_cast<CredentialInfo *>(std::calloc(1, sizeof(CredentialInfo)));
    if (info == nullptr) {
        kpload_clear_credential_buffer();
        std::fputs("Memory allocation for Credentials structure failed\n", stderr);
        return 0;
    }
    // A zero byte inside the text would silently hide the lines after it.
    bool whole = std::strlen(buffer) == static_cast<size_t>(got);
    // A text whose strlen falls short of the bytes read holds a zero byte.
    if (!whole || !read_and_set_credential_infos(buffer, info, read_line_from_buffer)) {
        kpload_clear_credential_buffer();
        std::free(info->record);
        std::free(info);
        std::fputs("Error while reading and setting Credential Infos\n", stderr);
        return 0;
    }
    // On success the buffer stays locked and in use until kpload_clear_credential_buffer; the path
    // text is overwritten with zeros in place.
    kpload_credential_info = info;
    erase_string(ctx->credential_path);
    return 1;
}
