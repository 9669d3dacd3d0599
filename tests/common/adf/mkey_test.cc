// Database master keys: passphrases, the stored record written and opened
// again, wrong and tampered records, the protected copy of a generated
// passphrase and its key file, and the message cipher.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "aducrypt.h"
#include "string_fixture.h"

namespace {

namespace fs = std::filesystem;
using adu_test::Value;
using adu_test::varying;

class MasterKeys : public adu_test::StringTest {
protected:
    void SetUp() override
    {
        StringTest::SetUp();
        // The directory name joins the process id and the test name, so parallel runs and the
        // separate tests in this suite never share a key file.
        dir_ = fs::temp_directory_path() /
               ("i47_mkey_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
        keyfile_ = (dir_ / "obf.key").string();
        // The key file path goes into QX_MKEY_KEYFILE before any test runs. The
        // generated-passphrase test shows that writing a protected copy fails once this variable
        // is removed.
        setenv("QX_MKEY_KEYFILE", keyfile_.c_str(), 1);
    }
    void TearDown() override
    {
        // The variable is unset before the directory is removed, so a later test never sees a path
        // to a deleted file.
        unsetenv("QX_MKEY_KEYFILE");
        fs::remove_all(dir_);
        StringTest::TearDown();
    }
    std::unique_ptr<MasterKeyContext> context()
    {
        auto c = std::make_unique<MasterKeyContext>();
        // Every field starts at zero. Failure checks depend on this: header 0, an empty passphrase
        // and a null kdf_context all mean the call wrote nothing.
        std::memset(c.get(), 0, sizeof *c);
        return c;
    }
    // A context with keys and operand under the passphrase (none: a
    // generated one), and its record written with fresh parameters at the
    // lowest cost.
    std::unique_ptr<MasterKeyContext> keys(const char *passphrase, MasterKeyRecord *record)
    {
        auto c = context();
        // The header and tag set here are copied into the record and back into an opened context;
        // the record test checks them on both sides.
        c->header = 0x4B50;
        c->header_tag = 0x0102;
        // An empty text makes adu_get_passphrase generate a passphrase, as the first test's table
        // shows. So a null argument gives a generated passphrase and a protected copy in the
        // record.
        Value p = varying(21, passphrase ? passphrase : "");
        EXPECT_EQ(adu_get_passphrase(&cb_, &p.dv, 0, c.get()), 0);
        EXPECT_EQ(adu_create_db_keys(&cb_, 0, 0, c.get()), 0);
        EXPECT_EQ(adu_generate_xor_operand(&cb_, c.get()), 0);
        // The derivation context must exist before adu_encrypt_db_keys runs. The check after
        // encryption shows the context is released there and left null.
        EXPECT_EQ(adu_kdf_set_ctx(&cb_, c.get(), 10, 1), 0);
        // The record is zeroed first, so any field encryption does not write, such as the
        // protected copy for a given passphrase, reads as zero.
        std::memset(record, 0, sizeof *record);
        EXPECT_EQ(adu_encrypt_db_keys(&cb_, c.get(), record, 1), 0);
        EXPECT_EQ(c->kdf_context, nullptr);
        return c;
    }
    // Failing calls return 5 and put the detail in the callback's error block. Tests read both the
    // return value and this code.
    int32_t err() const { return cb_.err_block.err_code; }
    fs::path dir_;
    std::string keyfile_;
};

TEST_F(MasterKeys, PassphrasesGivenAndGenerated)
{
    struct Case {
        const char *what;
        std::string text;
        bool given;    // a DataValue at all
        int32_t code;  // 0: accepted
        bool generated;
    } cases[] = {
        {"512 bytes", std::string(512, 'p'), true, 0, false},
        {"513 bytes", std::string(513, 'p'), true, 0x25107, false},
        {"one byte", "x", true, 0, false},
        {"a NUL inside", std::string("ab\0cd", 5), true, 0x25107, false},
        {"empty: generated", "", true, 0, true},
        {"none: generated", "", false, 0, true},
    };
    // In the table, 512 bytes is accepted and 513 refused, so 512 is the limit. A NUL inside the
    // text is refused, and both empty and absent text produce a generated passphrase.
    for (const Case &c : cases) {
        auto ctx = context();
        Value p = varying(21, c.text);
        // The error code is reset before each call, so a code left by an earlier case cannot
        // satisfy this case's check.
        cb_.err_block.err_code = 0;
        const int32_t st = adu_get_passphrase(&cb_, c.given ? &p.dv : nullptr, 0, ctx.get());
        EXPECT_EQ(st, c.code ? 5 : 0) << c.what;
        EXPECT_EQ(err(), c.code) << c.what;
        if (c.code == 0) {
            EXPECT_EQ(ctx->passphrase_generated, c.generated ? 1 : 0) << c.what;
            // The kept passphrase is read as a C string. The "a NUL inside" case is refused, so
            // accepted text never has bytes beyond a terminator.
            const std::string got(ctx->passphrase);
            if (c.generated) {
                EXPECT_GE(got.size(), 32u) << c.what;
            } else {
                EXPECT_EQ(got, c.text) << c.what;
            }
        } else {
            // On refusal the zeroed context keeps an empty passphrase, so a partly copied
            // passphrase would show up here.
            EXPECT_EQ(ctx->passphrase[0], '\0') << c.what << ": nothing kept";
        }
    }
    // Two separate generations must differ, which shows that a generated passphrase is not a fixed
    // value.
    auto a = context(), b = context();
    ASSERT_EQ(adu_get_passphrase(&cb_, nullptr, 0, a.get()), 0);
    ASSERT_EQ(adu_get_passphrase(&cb_, nullptr, 0, b.get()), 0);
    EXPECT_STRNE(a->passphrase, b->passphrase);
    cb_.err_block.err_code = 0;
    // A null context is refused with the same status and code as bad text.
    EXPECT_EQ(adu_get_passphrase(&cb_, nullptr, 0, nullptr), 5);
    EXPECT_EQ(err(), 0x25107);
}

TEST_F(MasterKeys, RecordOpensWithItsPassphraseOnly)
{
    MasterKeyRecord rec;
    auto made = keys("correct horse", &rec);
    EXPECT_EQ(rec.header, 0x4B50);
    EXPECT_EQ(rec.header_tag, 0x0102);
    // Wrapping keeps the 32-byte sizes of the key and operand and stores a 16-byte passphrase
    // check.
    EXPECT_EQ(rec.wrapped_master_key_length, 32);
    EXPECT_EQ(rec.wrapped_operand_length, 32);
    EXPECT_EQ(rec.check_length, 16);
    EXPECT_EQ(rec.protected_passphrase_length, 0) << "a given passphrase is not kept";
    // The record must not hold the master key in clear.
    EXPECT_NE(std::memcmp(rec.wrapped_master_key, made->master_key, 32), 0);

    auto opened = context();
    // Opening fills a fresh context with the same master key, operand and second key, and again
    // leaves no derivation context behind.
    ASSERT_EQ(adu_decrypt_db_keys(&cb_, &rec, "correct horse", 0, 0, opened.get()), 0);
    EXPECT_EQ(opened->header, 0x4B50);
    EXPECT_EQ(opened->header_tag, 0x0102);
    EXPECT_EQ(std::memcmp(opened->master_key, made->master_key, 32), 0);
    EXPECT_EQ(opened->operand_length, 32);
    EXPECT_EQ(std::memcmp(opened->operand, made->operand, 32), 0);
    EXPECT_EQ(opened->second_key_length, made->second_key_length);
    EXPECT_EQ(std::memcmp(opened->second_key, made->second_key, 32), 0);
    EXPECT_EQ(opened->kdf_context, nullptr);

    // Wrong or missing passphrases: refused at the check, nothing unwrapped,
    // header and tag zero.
    struct Wrong {
        const char *what;
        const char *text;
        int32_t code;
    } wrong[] = {
        {"wrong passphrase", "correct horsE", 0x25107},
        {"empty passphrase", "", 0x25107},
        {"none, and no protected copy", nullptr, 0x25107},
    };
    // Each wrong passphrase fails at the check before anything is unwrapped, so every field
    // checked below stays at its zeroed value.
    for (const Wrong &w : wrong) {
        auto c = context();
        cb_.err_block.err_code = 0;
        EXPECT_EQ(adu_decrypt_db_keys(&cb_, &rec, w.text, 0, 0, c.get()), 5) << w.what;
        EXPECT_EQ(err(), w.code) << w.what;
        EXPECT_EQ(c->header, 0) << w.what;
        EXPECT_EQ(c->header_tag, 0) << w.what;
        EXPECT_EQ(c->master_key_length, 0) << w.what;
        EXPECT_EQ(c->passphrase[0], '\0') << w.what;
        EXPECT_EQ(c->kdf_context, nullptr) << w.what;
    }
    // The 512-byte limit also applies when opening. A 513-byte text is refused with the same code
    // as a wrong one.
    const std::string long_text(513, 'x');
    auto c = context();
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_decrypt_db_keys(&cb_, &rec, long_text.c_str(), 0, 0, c.get()), 5);
    EXPECT_EQ(err(), 0x25107);
}

TEST_F(MasterKeys, TamperedRecordsAreRefusedWithoutOverrun)
{
    MasterKeyRecord good;
    // Only the record is kept; each case below spoils its own copy of it.
    keys("pw", &good);
    struct Case {
        const char *what;
        void (*spoil)(MasterKeyRecord &);
        int32_t code;
    } cases[] = {
        {"wrapped key length 1000", [](MasterKeyRecord &r) { r.wrapped_master_key_length = 1000; },
         0x25107},
        {"wrapped key length 20", [](MasterKeyRecord &r) { r.wrapped_master_key_length = 20; },
         0x25107},
        {"check length 200", [](MasterKeyRecord &r) { r.check_length = 200; }, 0x25107},
        {"check text changed", [](MasterKeyRecord &r) { r.passphrase_check[3] ^= 1; }, 0x25107},
        {"derivation parameters gone",
         [](MasterKeyRecord &r) { std::memset(r.kdf_params_1, 0, 512); }, 0x25108},
        {"derivation cost 40", [](MasterKeyRecord &r) { r.kdf_params_1[4] = 40; }, 0x25108},
        {"salt changed", [](MasterKeyRecord &r) { r.kdf_params_1[10] ^= 1; }, 0x25107},
        {"protected length 600", [](MasterKeyRecord &r) { r.protected_passphrase_length = 600; },
         -1},
    };
    // Length fields larger or smaller than the stored data and a changed check text all fail with
    // 0x25107. Cleared or changed derivation parameters fail earlier with 0x25108, and a changed
    // salt only fails at the check.
    for (const Case &c : cases) {
        MasterKeyRecord r = good;
        c.spoil(r);
        auto ctx = context();
        cb_.err_block.err_code = 0;
        // A code of -1 marks the case that needs the protected-copy path. It passes no passphrase,
        // so the bad protected length is actually read, and it expects 0x25107.
        const char *text = c.code == -1 ? nullptr : "pw";
        EXPECT_EQ(adu_decrypt_db_keys(&cb_, &r, text, 0, 0, ctx.get()), 5) << c.what;
        EXPECT_EQ(err(), c.code == -1 ? 0x25107 : c.code) << c.what;
        EXPECT_EQ(ctx->header, 0) << c.what;
    }
    // An operand length outside 1..32 leaves the operand empty.
    MasterKeyRecord r = good;
    // An out-of-range operand length does not refuse the record. Opening succeeds and the operand
    // length is set to 0, with nothing unwrapped.
    r.wrapped_operand_length = 77;
    auto ctx = context();
    ASSERT_EQ(adu_decrypt_db_keys(&cb_, &r, "pw", 0, 0, ctx.get()), 0);
    EXPECT_EQ(ctx->operand_length, 0);
    // Missing record or context.
    cb_.err_block.err_code = 0;
    // A null record is refused before the context is touched, so header stays 0.
    EXPECT_EQ(adu_decrypt_db_keys(&cb_, nullptr, "pw", 0, 0, ctx.get()), 5);
    EXPECT_EQ(err(), 0x25107);
    EXPECT_EQ(ctx->header, 0);
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_decrypt_db_keys(&cb_, &r, "pw", 0, 0, nullptr), 5);
    EXPECT_EQ(err(), 0x25107);
}

TEST_F(MasterKeys, GeneratedPassphraseIsKeptProtected)
{
    MasterKeyRecord rec;
    auto made = keys(nullptr, &rec);
    ASSERT_EQ(made->passphrase_generated, 1);
    // The protected copy has a length between 1 and 528 bytes. All 528 bytes are searched so the
    // passphrase cannot hide in the unused tail.
    EXPECT_GT(rec.protected_passphrase_length, 0);
    EXPECT_LE(rec.protected_passphrase_length, 528);
    const std::string stored(reinterpret_cast<char *>(rec.protected_passphrase), 528);
    EXPECT_EQ(stored.find(made->passphrase), std::string::npos) << "not in clear";
    struct stat st;
    // The key file is created owner-only with a 32-byte key.
    ASSERT_EQ(stat(keyfile_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);

    auto opened = context();
    // With no passphrase given, the record opens through its protected copy and the key file, and
    // the context gets back the same passphrase text.
    ASSERT_EQ(adu_decrypt_db_keys(&cb_, &rec, nullptr, 0, 0, opened.get()), 0);
    EXPECT_STREQ(opened->passphrase, made->passphrase);
    EXPECT_EQ(std::memcmp(opened->master_key, made->master_key, 32), 0);
    // The passphrase text opens it too.
    auto again = context();
    ASSERT_EQ(adu_decrypt_db_keys(&cb_, &rec, made->passphrase, 0, 0, again.get()), 0);

    // A key file others can read is refused; so is a changed one.
    ASSERT_EQ(chmod(keyfile_.c_str(), 0644), 0);
    auto c = context();
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_decrypt_db_keys(&cb_, &rec, nullptr, 0, 0, c.get()), 5);
    EXPECT_EQ(err(), 0x25107);
    MasterKeyRecord rewritten = rec;
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_encrypt_db_keys(&cb_, opened.get(), &rewritten, 1), 5);
    EXPECT_EQ(err(), 0x25108);
    const unsigned char zero8[8] = {};
    // A failed write leaves at least the first 8 bytes of the record zero, so a half-written
    // record can be told apart from a good one.
    EXPECT_EQ(std::memcmp(&rewritten, zero8, 8), 0);
    // The mode is restored, so the next refusal comes only from the changed key bytes.
    ASSERT_EQ(chmod(keyfile_.c_str(), 0600), 0);
    // Change the key's first byte (whatever it was: a fixed byte would
    // leave a key that already starts with it unchanged).
    FILE *f = std::fopen(keyfile_.c_str(), "r+b");
    ASSERT_NE(f, nullptr);
    // XOR with 0xFF always changes the first byte, e.g. 0x3C becomes 0xC3.
    const int first = std::fgetc(f);
    ASSERT_NE(first, EOF);
    std::rewind(f);
    std::fputc(first ^ 0xFF, f);
    std::fclose(f);
    cb_.err_block.err_code = 0;
    // Context c is reused; its earlier refusal left it zeroed.
    EXPECT_EQ(adu_decrypt_db_keys(&cb_, &rec, nullptr, 0, 0, c.get()), 5);
    EXPECT_EQ(err(), 0x25107);
    // Without a key file named nor a data folder, nothing is protected.
    unsetenv("QX_MKEY_KEYFILE");
    const char *data = std::getenv("QX_KPLOAD_DATA");
    const std::string saved = data ? data : "";
    unsetenv("QX_KPLOAD_DATA");
    MasterKeyRecord none = rec;
    cb_.err_block.err_code = 0;
    EXPECT_EQ(adu_encrypt_db_keys(&cb_, opened.get(), &none, 1), 5);
    EXPECT_EQ(err(), 0x25108);
    if (data) setenv("QX_KPLOAD_DATA", saved.c_str(), 1);
}

TEST_F(MasterKeys, RewritingKeepsParametersAndUntouchedOperand)
{
    MasterKeyRecord rec;
    auto made = keys("pw", &rec);
    // New-parameters flag 0: the record's parameters stay and still open it.
    MasterKeyRecord again = rec;
    std::memset(again.wrapped_master_key, 0, 32);
    // With flag 0 and the same parameters, wrapping the same key gives the same bytes, so the
    // cleared wrapped key comes back exactly as before.
    ASSERT_EQ(adu_encrypt_db_keys(&cb_, made.get(), &again, 0), 0);
    EXPECT_EQ(std::memcmp(again.kdf_params_1, rec.kdf_params_1, 512), 0);
    EXPECT_EQ(std::memcmp(again.kdf_params_2, rec.kdf_params_2, 512), 0);
    EXPECT_EQ(std::memcmp(again.wrapped_master_key, rec.wrapped_master_key, 32), 0);
    // Fresh parameters: a new salt, a different wrapping.
    MasterKeyRecord fresh = rec;
    // Flag 1 makes new parameters, so both the parameters and the wrapping differ, yet the
    // passphrase still opens the record.
    ASSERT_EQ(adu_encrypt_db_keys(&cb_, made.get(), &fresh, 1), 0);
    EXPECT_NE(std::memcmp(fresh.kdf_params_1, rec.kdf_params_1, 512), 0);
    EXPECT_NE(std::memcmp(fresh.wrapped_master_key, rec.wrapped_master_key, 32), 0);
    auto opened = context();
    ASSERT_EQ(adu_decrypt_db_keys(&cb_, &fresh, "pw", 0, 0, opened.get()), 0);
    EXPECT_EQ(std::memcmp(opened->master_key, made->master_key, 32), 0);
    // No operand: the record's operand fields as they were.
    made->operand_length = 0;
    MasterKeyRecord kept = rec;
    kept.wrapped_operand_length = 31;
    std::memset(kept.wrapped_operand, 0xAB, 32);
    ASSERT_EQ(adu_encrypt_db_keys(&cb_, made.get(), &kept, 0), 0);
    EXPECT_EQ(kept.wrapped_operand_length, 31);
    for (unsigned char b : kept.wrapped_operand) ASSERT_EQ(b, 0xAB);
}

TEST_F(MasterKeys, MessagesUnderTheMasterKeyCipher)
{
    unsigned char key[32];
    // The key bytes are i*7 truncated to a byte, e.g. key[5]=35 and key[37] does not exist; the
    // message bytes run down from 200.
    for (int i = 0; i < 32; ++i) key[i] = static_cast<unsigned char>(i * 7);
    unsigned char msg[48];
    for (int i = 0; i < 48; ++i) msg[i] = static_cast<unsigned char>(200 - i);
    unsigned char out[64], back[64];
    // n goes in as the output capacity and comes back as the number of bytes written.
    int32_t n = sizeof out;
    ASSERT_EQ(adu_encrypt_msg(msg, 48, key, out, &n), 0);
    EXPECT_EQ(n, 48);
    // OpenSSL's AES-256-CBC, zero vector, no padding, on the same bytes.
    unsigned char want[64], iv[16] = {};
    int a = 0, b = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_256_cbc(), nullptr, key, iv);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, want, &a, msg, 48);
    EVP_EncryptFinal_ex(ctx, want + a, &b);
    EVP_CIPHER_CTX_free(ctx);
    ASSERT_EQ(a + b, 48);
    EXPECT_EQ(std::memcmp(out, want, 48), 0);
    int32_t m = sizeof back;
    ASSERT_EQ(adu_decrypt_msg(out, 48, key, back, &m), 0);
    EXPECT_EQ(m, 48);
    EXPECT_EQ(std::memcmp(back, msg, 48), 0);
    struct Bad {
        const char *what;
        uint32_t length;
        int32_t capacity;
    } bad[] = {
        {"capacity below the message", 48, 32},
        {"not whole blocks", 20, 64},
        {"empty", 0, 64},
    };
    // A capacity below the message, a length that is not a multiple of 16, and an empty message
    // are each refused by both directions.
    for (const Bad &x : bad) {
        int32_t cap = x.capacity;
        std::memset(back, 0x5A, sizeof back);
        EXPECT_EQ(adu_encrypt_msg(msg, x.length, key, back, &cap), 5) << x.what;
        // A refused call must not write into the buffer. The last byte within the stated capacity
        // keeps its 0x5A fill.
        EXPECT_EQ(back[x.capacity - 1], 0x5A) << x.what << ": nothing written";
        cap = x.capacity;
        EXPECT_EQ(adu_decrypt_msg(out, x.length, key, back, &cap), 5) << x.what;
    }
}

}  // namespace
