// Input streams of the load handle: plain files, gzip files (recognised by
// their first two bytes, several gzip members in a row allowed) and the
// file members of zip archives (read with libarchive).
#include <archive.h>
#include <archive_entry.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "zelkint.h"

// Each open stream has its kind chosen once, at open, from the first bytes. Plain streams first
// hand out the peeked bytes in in, then read fd directly. Gzip streams pass in through z. Zip
// streams read through ar with fd closed. Once failed is set, every later stream_read returns -1.
struct ZelkStream {
    enum Kind { Plain, Gzip, Zip } kind = Plain;
    int fd = -1;
    struct archive *ar = nullptr;
    z_stream z{};
    bool z_open = false;
    // The unread bytes are in[in_pos, in_len); fill_raw moves them to the front before reading
    // more.
    std::vector<unsigned char> in;  // raw bytes read ahead (gzip input, peeked bytes)
    size_t in_pos = 0, in_len = 0;
    // raw_eof only means the file is exhausted: gzip bytes may still wait in in. Only eof is what
    // stream_feof reports.
    bool raw_eof = false;  // the file has no more bytes
    bool ar_end = false;   // the walk over the archive's members has reached its end
    bool eof = false;      // the stream has delivered its last byte
    bool failed = false;
    std::string error;
    std::string member;
};

namespace zelk {

namespace {

// Size of each raw read, also given to libarchive as its block size.
constexpr size_t kRawChunk = 1 << 16;

std::string errno_text(int e) { return std::strerror(e); }

// Reads more raw bytes of the file into s->in after the unread ones.
bool fill_raw(ZelkStream *s)
{
    // Compacting first keeps the unread bytes contiguous and frees the tail of in for the next
    // read.
    if (s->in_pos > 0) {
        std::memmove(s->in.data(), s->in.data() + s->in_pos, s->in_len - s->in_pos);
        s->in_len -= s->in_pos;
        s->in_pos = 0;
    }
    if (s->in.size() < kRawChunk) s->in.resize(kRawChunk);
    for (;;) {
        // One read per call, retried only on EINTR, so fewer bytes than the free room may arrive.
        ssize_t n = ::read(s->fd, s->in.data() + s->in_len, s->in.size() - s->in_len);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s->failed = true;
            s->error = errno_text(errno);
            return false;
        }
        // End of file still returns true; callers look at raw_eof to tell it from a successful
        // read.
        if (n == 0) s->raw_eof = true;
        s->in_len += static_cast<size_t>(n);
        return true;
    }
}

// Accepts the local-file-header signature and the end-of-central-directory signature, the latter
// being how an archive with no entries begins.
bool is_zip_magic(const unsigned char *p, size_t n)
{
    return n >= 4 && p[0] == 'P' && p[1] == 'K' &&
           ((p[2] == 3 && p[3] == 4) || (p[2] == 5 && p[3] == 6));
}

struct archive *open_archive(const char *name, std::string *err)
{
    struct archive *ar = archive_read_new();
    if (!ar) {
        *err = "out of memory";
        return nullptr;
    }
    archive_read_support_format_zip(ar);
    archive_read_support_filter_none(ar);
    // libarchive reopens the file by name itself; the caller's descriptor is not handed over.
    if (archive_read_open_filename(ar, name, kRawChunk) != ARCHIVE_OK) {
        const char *m = archive_error_string(ar);
        *err = std::string("cannot read zip archive: ") + (m ? m : "unknown error");
        archive_read_free(ar);
        return nullptr;
    }
    return ar;
}

// Loops until inflate produces at least one byte, then returns at once. For example, with size 100
// and one inflate yielding 40 bytes, the result is 40. The 1 << 30 cap keeps the count within
// zlib's uInt.
int64_t read_gzip(ZelkStream *s, unsigned char *out, size_t size)
{
    s->z.next_out = out;
    s->z.avail_out = static_cast<uInt>(size > (1u << 30) ? (1u << 30) : size);
    const uInt want = s->z.avail_out;
    while (s->z.avail_out == want) {
        if (s->in_pos == s->in_len) {
            if (s->raw_eof) {
                // A clean end needs the last member finished (z_open false) or a restarted member
                // that was fed nothing; otherwise the gzip data is cut off.
                if (s->z_open && s->z.total_in > 0) {
                    s->failed = true;
                    s->error = "the gzip data ends too early";
                    return -1;
                }
                s->eof = true;
                return 0;
            }
            if (!fill_raw(s)) return -1;
            continue;
        }
        if (!s->z_open) {
            // A further gzip member after the end of the previous one.
            if (inflateReset2(&s->z, 15 + 16) != Z_OK) {
                s->failed = true;
                s->error = "cannot restart gzip decompression";
                return -1;
            }
            s->z_open = true;
        }
        s->z.next_in = s->in.data() + s->in_pos;
        s->z.avail_in = static_cast<uInt>(s->in_len - s->in_pos);
        int rc = inflate(&s->z, Z_NO_FLUSH);
        // in_pos follows avail_in, so bytes after a member's end stay in in for the next member.
        s->in_pos = s->in_len - s->z.avail_in;
        if (rc == Z_STREAM_END) {
            s->z_open = false;
        } else if (rc != Z_OK && rc != Z_BUF_ERROR) {
            s->failed = true;
            s->error =
                std::string("damaged gzip data: ") + (s->z.msg ? s->z.msg : "inflate failed");
            return -1;
        }
    }
    return static_cast<int64_t>(want - s->z.avail_out);
}

}  // namespace

// Returns the length of one well-formed UTF-8 character at p, 0 with *bad set to the maximal
// ill-formed subpart to skip, or -1 when n ends before the character does; n must be at least 1.
// Example: E0 80 gives 0 with bad 1, since after E0 the second byte must be A0..BF; the 80 then
// fails alone. E2 82 with n 2 gives -1.
int utf8_step(const unsigned char *p, size_t n, size_t *bad)
{
    unsigned char c = p[0];
    if (c < 0x80) return 1;
    int len;
    // Only the second byte gets the narrowed range, which rules out overlong forms (E0, F0),
    // surrogates (ED) and code points above U+10FFFF (F4).
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF)
        len = 2;
    else if (c == 0xE0)
        len = 3, lo = 0xA0;
    else if (c >= 0xE1 && c <= 0xEC)
        len = 3;
    else if (c == 0xED)
        len = 3, hi = 0x9F;
    else if (c == 0xEE || c == 0xEF)
        len = 3;
    else if (c == 0xF0)
        len = 4, lo = 0x90;
    else if (c >= 0xF1 && c <= 0xF3)
        len = 4;
    else if (c == 0xF4)
        len = 4, hi = 0x8F;
    else {
        *bad = 1;
        return 0;
    }
    for (int i = 1; i < len; ++i) {
        if (static_cast<size_t>(i) >= n) return -1;
        unsigned char b = p[i];
        // At the first out-of-range byte at position i, the i bytes before it form the maximal
        // subpart.
        if (b < (i == 1 ? lo : 0x80) || b > (i == 1 ? hi : 0xBF)) {
            *bad = static_cast<size_t>(i);
            return 0;
        }
    }
    return len;
}

// Moves a zip stream to its next regular-file member. A normal end of the archive gives false with
// err empty. A read error gives false with err set and marks the stream failed. Non-zip or already
// failed streams give false with err empty.
bool stream_next_member(ZelkStream *s, std::string *err)
{
    err->clear();
    if (!s || s->kind != ZelkStream::Zip || !s->ar || s->failed) return false;
    // Past its last member an archive has no next one (and libarchive takes
    // a further look as a misuse).
    if (s->ar_end) {
        s->eof = true;
        return false;
    }
    struct archive_entry *e;
    int rc;
    while ((rc = archive_read_next_header(s->ar, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
        const char *path = archive_entry_pathname(e);
        // Directories, links and entries without a path are skipped.
        if (archive_entry_filetype(e) != AE_IFREG || !path) continue;
        s->member = path;
        // Clearing eof lets stream_read deliver the new member after the previous one ended.
        s->eof = false;
        return true;
    }
    s->eof = true;
    if (rc != ARCHIVE_EOF) {
        const char *m = archive_error_string(s->ar);
        *err = std::string("cannot read zip archive: ") + (m ? m : "unknown error");
        s->failed = true;
    } else {
        s->ar_end = true;
    }
    return false;
}

// In text mode the file is always read plain, with no format detection, and a member name is
// refused. Otherwise a member name requires a zip archive.
ZelkStream *stream_open(const char *name, const char *member, bool textmode, std::string *err)
{
    if (!name || !*name) {
        *err = "no file name";
        return nullptr;
    }
    int fd = ::open(name, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        *err = "cannot open: " + errno_text(errno);
        return nullptr;
    }
    struct stat st;
    // A failing fstat is not an error here; only a directory is refused.
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
        ::close(fd);
        *err = "cannot open: it is a directory";
        return nullptr;
    }
    auto *s = new ZelkStream;
    s->fd = fd;
    if (textmode) {
        if (member) {
            *err = "an archive member cannot be read in text mode";
            stream_close(s);
            return nullptr;
        }
        return s;
    }
    // Peek at the first bytes to recognise the format.
    while (s->in_len < 4 && !s->raw_eof)
        if (!fill_raw(s)) {
            *err = "cannot read: " + s->error;
            stream_close(s);
            return nullptr;
        }
    const unsigned char *p = s->in.data();
    if (is_zip_magic(p, s->in_len)) {
        ::close(s->fd);
        s->fd = -1;
        s->kind = ZelkStream::Zip;
        s->ar = open_archive(name, err);
        if (!s->ar) {
            stream_close(s);
            return nullptr;
        }
        struct archive_entry *e;
        int rc;
        while ((rc = archive_read_next_header(s->ar, &e)) == ARCHIVE_OK || rc == ARCHIVE_WARN) {
            const char *path = archive_entry_pathname(e);
            if (archive_entry_filetype(e) != AE_IFREG || !path) continue;
            // Without a member name the first regular file is taken; with one, only an exact path
            // match.
            if (!member || std::strcmp(path, member) == 0) {
                s->member = path;
                return s;
            }
        }
        if (rc != ARCHIVE_EOF) {
            const char *m = archive_error_string(s->ar);
            *err = std::string("cannot read zip archive: ") + (m ? m : "unknown error");
            stream_close(s);
            return nullptr;
        }
        if (member) {
            *err = std::string("the archive has no file member '") + member + "'";
            stream_close(s);
            return nullptr;
        }
        // Setting ar_end keeps stream_next_member from calling libarchive again past the end.
        s->eof = true;  // an archive without file members: nothing to load
        s->ar_end = true;
        return s;
    }
    if (member) {
        *err = "not a zip archive";
        stream_close(s);
        return nullptr;
    }
    // The gzip magic bytes; the peeked bytes stay in in and become inflate's first input.
    if (s->in_len >= 2 && p[0] == 0x1f && p[1] == 0x8b) {
        s->kind = ZelkStream::Gzip;
        if (inflateInit2(&s->z, 15 + 16) != Z_OK) {
            *err = "cannot start gzip decompression";
            stream_close(s);
            return nullptr;
        }
        s->z_open = true;
    }
    return s;
}

void stream_close(ZelkStream *s)
{
    if (!s) return;
    if (s->fd >= 0) ::close(s->fd);
    if (s->ar) archive_read_free(s->ar);
    if (s->kind == ZelkStream::Gzip) inflateEnd(&s->z);
    delete s;
}

// These accessors dereference s unchecked; s must not be null.
const std::string &stream_error(const ZelkStream *s) { return s->error; }
bool stream_is_archive(const ZelkStream *s) { return s->kind == ZelkStream::Zip; }
const std::string &stream_member(const ZelkStream *s) { return s->member; }

}  // namespace zelk

// Works like fread, but returns a count of bytes, not items: 0 at the end, -1 on failure, bad
// arguments or an item_size * count that overflows (checked by dividing back).
extern "C" int64_t stream_read(ZelkStream *s, void *buffer, size_t item_size, size_t count)
{
    if (!s || !buffer || item_size == 0) return -1;
    if (s->failed) return -1;
    size_t size = item_size * count;
    if (count != 0 && size / count != item_size) return -1;
    if (size == 0 || s->eof) return 0;
    auto *out = static_cast<unsigned char *>(buffer);
    switch (s->kind) {
        case ZelkStream::Plain: {
            // Peeked bytes are served on their own, so this call may return fewer than size bytes
            // even when the file has more.
            if (s->in_pos < s->in_len) {  // bytes peeked at open
                size_t n = std::min(size, s->in_len - s->in_pos);
                std::memcpy(out, s->in.data() + s->in_pos, n);
                s->in_pos += n;
                return static_cast<int64_t>(n);
            }
            if (s->raw_eof) {
                s->eof = true;
                return 0;
            }
            for (;;) {
                ssize_t n = ::read(s->fd, out, size);
                if (n < 0 && errno == EINTR) continue;
                if (n < 0) {
                    s->failed = true;
                    s->error = zelk::errno_text(errno);
                    return -1;
                }
                // Plain streams have no buffered rest, so the file's end is also the stream's end.
                if (n == 0) s->eof = s->raw_eof = true;
                return n;
            }
        }
        case ZelkStream::Gzip: return zelk::read_gzip(s, out, size);
        case ZelkStream::Zip: {
            la_ssize_t n = archive_read_data(s->ar, out, size);
            if (n < 0) {
                s->failed = true;
                const char *m = archive_error_string(s->ar);
                s->error = std::string("damaged zip member: ") + (m ? m : "read failed");
                return -1;
            }
            // Ends only the current member; stream_next_member clears eof again.
            if (n == 0) s->eof = true;
            return n;
        }
    }
    return -1;
}

// A null stream and a failed stream also count as ended, so read-until-end loops stop on errors;
// only stream_read's -1 or stream_error tells the two cases apart.
extern "C" int stream_feof(ZelkStream *s) { return !s || s->eof || s->failed; }
