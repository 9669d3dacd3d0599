// Cloud-storage credentials read from the --credential_path file.
//
// The file's text stays in one buffer locked in memory; the records below
// point into it (the secrets are never copied).  The buffer is wiped,
// unlocked and freed as soon as the load no longer needs it, and on every
// failure and exit path.  Nothing here prints a secret.
#pragma once

#include "kpload.h"

#include <cstddef>
#include <cstdint>

// Kinds of credentials.
constexpr int32_t KPLOAD_CRED_AWS_KEYS = 1;   // AWS access key / secret key
constexpr int32_t KPLOAD_CRED_AWS_TOKEN = 2;  // AWS with a session token
constexpr int32_t KPLOAD_CRED_AZURE = 4;
constexpr int32_t KPLOAD_CRED_GCS = 6;

struct AwsCredentials {
    char *endpoint;
    char *region;
    char *access_key;
    char *secret_key;
    char *session_token;
};

struct AzureCredentials {
    char *endpoint;
    char *client_id;
    char *client_secret;
    void *reserved;  // left zero
};

struct GcsCredentials {
    char *email;
    char *private_key_id;
    char *private_key;
};

// The record the engine library reads through the load handle.
struct CredentialInfo {
    void *reserved;  // left zero
    int32_t kind;    // KPLOAD_CRED_*
    void *record;    // AwsCredentials, AzureCredentials or GcsCredentials
};

// The credentials of this run, ready for the load handle (NULL without a
// credential file).  The engine library has no setter yet: the record
// waits here until the load handle can take it.
extern CredentialInfo *kpload_credential_info;

// Reads the credential file named by the context's credential path.  1 on
// success or when no path was given, 0 after a message on failure.
int kpload_set_credential_info(LoaderContext *ctx);

// Next line of the text at *cursor, unescaped and NUL-terminated in place
// (a carriage return before the line feed is dropped); the cursor moves
// past the line.  NULL at the end of the text.
char *read_line_from_buffer(char **cursor);

// Parses the credential text into info.  1 on success, 0 after a message.
int read_and_set_credential_infos(char *buffer, CredentialInfo *info,
                                  char *(*line_reader)(char **));

// Replaces backslash-n by a line feed and two backslashes by one, in place,
// within the first length bytes; returns the number of sequences replaced.
int unflatten_string(char *text, size_t length);

// 1 when mlock of the buffer succeeded.
int lock_credential_buffer(void *address, size_t length);
// With both non-zero: overwrites with zero bytes, unlocks and frees.
void clear_unlock_free_credential_buffer(void *address, size_t length);
// Overwrites a NUL-terminated text with zero bytes (NULL: nothing).
void erase_string(char *text);
// Frees the kind record and the credential record in *slot; *slot = NULL.
void free_credential_infos(CredentialInfo **slot);

// Wipes, unlocks and frees the process's credential buffer (once the load
// data or the cluster load query has been sent).
void kpload_clear_credential_buffer(void);
// The buffer and the records: the exit handler's part.
void kpload_release_credentials(void);
