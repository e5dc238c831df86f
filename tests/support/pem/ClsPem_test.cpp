#include "support/pem/ClsPem.h"

#include <gtest/gtest.h>

#include "cert/CertTestUtil.h"
#include "support/pem/ClsCert.h"
#include "support/pem/ClsPrivateKey.h"

using certtest::derOf;
using certtest::fixture;

namespace {

struct PemRef {
    PemRef() : pem(ClsPem::createNewCls()) {}
    ~PemRef() { pem->decRefCount(); }
    ClsPem* pem;
};

TEST(ClsPem, ReadsEveryKindOfBlockInOrder) {
    // Certificates, a PKCS7 bundle, unencrypted keys of three encodings and an
    // encrypted one, with text between blocks and a block of another kind.
    std::string text = "header text\n" + fixture("rsa.pem") + "notes\n" + fixture("rsa.key") +
                       fixture("chain.p7b") + fixture("ec-sec1.key") +
                       "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n" +
                       fixture("rsa-enc.key");
    PemRef p;
    XString password("secret");
    LogTree log;
    ASSERT_TRUE(p.pem->loadPem(text.c_str(), password, nullptr, log)) << log.text();
    EXPECT_EQ(p.pem->get_NumCerts(), 4);  // rsa + the three of the PKCS7
    EXPECT_EQ(p.pem->get_NumPrivateKeys(), 3);

    ClsCert* first = p.pem->getCert(0, log);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(derOf(first->getCertificateDoNotDelete()), fixture("rsa.der"));
    ClsCert* again = p.pem->getCert(0, log);
    EXPECT_EQ(again, first);  // shared with the container
    first->decRefCount();
    again->decRefCount();

    // The encrypted key decrypts to the same key as the plain one.
    StringBuffer id0, id2;
    ClsPrivateKey* k0 = p.pem->getClsPrivateKey(0, log);
    ClsPrivateKey* k2 = p.pem->getClsPrivateKey(2, log);
    ASSERT_NE(k0, nullptr);
    ASSERT_NE(k2, nullptr);
    _ovPublicKey a, b;
    ASSERT_TRUE(k0->toPrivateKey(a, log));
    ASSERT_TRUE(k2->toPrivateKey(b, log));
    a.getOrvaneKeyId64(id0, log);
    b.getOrvaneKeyId64(id2, log);
    EXPECT_TRUE(id0.equals(id2));
    EXPECT_TRUE(b.isPrivateKey());
    k0->decRefCount();
    k2->decRefCount();
    EXPECT_EQ(p.pem->getCert(4, log), nullptr);
    EXPECT_EQ(p.pem->getClsPrivateKey(-1, log), nullptr);
}

TEST(ClsPem, UndecryptableKeyIsSkippedAndTheRestLoads) {
    std::string text = fixture("rsa.pem") + fixture("rsa-enc.key");
    for (const char* pw : {"", "wrong"}) {
        SCOPED_TRACE(pw);
        PemRef p;
        XString password(pw);
        LogTree log;
        ASSERT_TRUE(p.pem->loadPem(text.c_str(), password, nullptr, log));
        EXPECT_EQ(p.pem->get_NumCerts(), 1);
        EXPECT_EQ(p.pem->get_NumPrivateKeys(), 0);
        EXPECT_NE(log.text().find("Warning: encrypted private key skipped"), std::string::npos);
    }
}

TEST(ClsPem, FailsOnlyWhenNothingCouldBeRead) {
    struct Case {
        const char* name;
        std::string text;
        bool ok;
    } cases[] = {
        {"empty", "", false},
        {"no blocks", "just some text", false},
        {"begin without end", "-----BEGIN CERTIFICATE-----\nMIIB\n", false},
        {"garbage body", "-----BEGIN CERTIFICATE-----\n!!\n-----END CERTIFICATE-----\n", false},
        {"not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n", false},
        {"garbage then good",
         "-----BEGIN CERTIFICATE-----\nAAAA\n-----END CERTIFICATE-----\n" + fixture("ec.pem"),
         true},
        {"mismatched end label",
         "-----BEGIN CERTIFICATE-----\n" + fixture("ec.b64") + "-----END PKCS7-----\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PemRef p;
        XString pw;
        LogTree log;
        EXPECT_EQ(p.pem->loadPem(c.text.c_str(), pw, nullptr, log), c.ok);
        if (!c.ok) {
            EXPECT_TRUE(log.hasError("No certificate or private key could be read from the PEM."));
        }
    }
    PemRef p;
    XString pw;
    LogTree log;
    EXPECT_FALSE(p.pem->loadPem(nullptr, pw, nullptr, log));
}

}  // namespace
