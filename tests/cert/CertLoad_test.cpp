// Every loading path, checked by the DER it yields.
#include <gtest/gtest.h>

#include "cert/CertCore.h"
#include "cert/CertTestUtil.h"
#include "cert/CertificateHolder.h"
#include "support/store/SystemCerts.h"

using certtest::CertRef;
using certtest::derOf;
using certtest::fixture;

namespace {

CertCore* detect(const std::string& s, LogBase& log, SystemCerts* store = nullptr) {
    return CertCore::createFromBinary2(s.data(), static_cast<unsigned>(s.size()), store, log);
}

std::string base64Of(const std::string& bytes) {
    DataBuffer db;
    db.append(bytes.data(), static_cast<unsigned>(bytes.size()));
    StringBuffer sb;
    db.encodeDB("base64", sb);
    return sb.getString();
}

std::string utf16le(const std::string& ascii) {
    std::string out;
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

TEST(CertLoad, EveryFormatYieldsTheSameDer) {
    for (const std::string key : {"rsa", "ec", "ed25519"}) {
        const std::string der = fixture(key + ".der");
        const std::string pem = fixture(key + ".pem");
        const std::string b64 = base64Of(der);
        std::string crlfPem;
        for (char c : pem) crlfPem += (c == '\n') ? std::string("\r\n") : std::string(1, c);
        struct Case {
            const char* name;
            std::string input;
            const char* info;  // the detection step's info line, if any
        } cases[] = {
            {"der", der, nullptr},
            {"pem", pem, nullptr},
            {"pem after text", "Subject: whatever\r\nsome notes\n" + pem, nullptr},
            {"pem without end marker", pem.substr(0, pem.find("-----END")), nullptr},
            {"pem with crlf", crlfPem, nullptr},
            {"base64", b64, "Loading cert from base64..."},
            {"utf16le base64", utf16le(b64), "Loading cert from Utf16LE base64..."},
            {"utf16le base64 odd length", utf16le(b64) + "Z",
             "Loading cert from Utf16LE base64..."},
            {"json array takes the first",
             "[\"" + b64 + "\",\"" + base64Of(fixture("root.der")) + "\"]",
             "Found base64 in JSON array."},
            {"base64 of pem", base64Of(pem), "Loading cert from base64..."},
            {"pem of base64 of pem",
             "-----BEGIN CERTIFICATE-----\n" + base64Of(pem) + "\n-----END CERTIFICATE-----\n",
             nullptr},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(key + ": " + c.name);
            LogTree log;
            CertRef cert(detect(c.input, log));
            ASSERT_TRUE(cert) << log.text();
            EXPECT_EQ(derOf(cert.get()), der);
            EXPECT_TRUE(log.hasContext("createFromBinary"));
            if (c.info) {
                EXPECT_TRUE(log.hasInfo(c.info)) << log.text();
            }
        }
    }
}

// Which certificate a container yields, and whether its key comes along.
TEST(CertLoad, ContainersYieldTheRightCertificate) {
    struct Case {
        const char* name;
        std::string input;
        const char* wantDer;
        bool wantKey;
        const char* info;  // info line that must (or, with !infoWanted, must not) appear
        bool infoWanted;
    } cases[] = {
        {"pkcs7 pem in random order", fixture("chain.p7b"), "ec.der", false, nullptr, true},
        {"pkcs7 der", fixture("chain-p7.der"), "ec.der", false, nullptr, true},
        {"chain without key: the last", fixture("chain-no-key.pem"), "ec.der", false,
         "PEM has multiple certificates.", true},
        {"one cert with a SEC1 key", fixture("ec-with-sec1-key.pem"), "ec.der", true,
         "PEM has an unencrypted private key.", true},
        {"both key markers: single-cert path", fixture("rsa.pem") + fixture("rsa-enc.key"),
         "rsa.der", false, "PEM has an unencrypted private key.", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogTree log;
        CertRef cert(detect(c.input, log));
        ASSERT_TRUE(cert) << log.text();
        EXPECT_EQ(derOf(cert.get()), fixture(c.wantDer));
        EXPECT_EQ(cert->m_privateKey.isPrivateKey(), c.wantKey);
        if (c.info) {
            EXPECT_EQ(log.hasInfo(c.info), c.infoWanted) << log.text();
        }
    }
}

TEST(CertLoad, MultiplePemPicksTheKeyOwnerAndStoresTheRest) {
    auto stored = [](SystemCerts* store, const char* name) {
        std::string der = fixture(name);
        return store->findByDer(reinterpret_cast<const unsigned char*>(der.data()),
                                static_cast<unsigned>(der.size())) != nullptr;
    };
    for (const char* f : {"chain-leaf-first.pem", "chain-key-middle.pem", "chain-key-first.pem"}) {
        SCOPED_TRACE(f);
        SystemCerts* store = new SystemCerts();
        store->incRefCount();
        LogTree log;
        CertRef cert(detect(fixture(f), log, store));
        ASSERT_TRUE(cert) << log.text();
        EXPECT_EQ(derOf(cert.get()), fixture("rsa.der"));
        EXPECT_TRUE(cert->m_privateKey.isPrivateKey());
        std::string keys, dn;
        ASSERT_TRUE(log.findData("numKeys", keys));
        EXPECT_EQ(keys, "1");
        ASSERT_TRUE(log.findData("hasPrivateKey", dn));
        EXPECT_NE(dn.find("CN=rsa.example.test"), std::string::npos);  // the DN, not a flag
        EXPECT_EQ(store->numCerts(), 2);
        EXPECT_TRUE(stored(store, "root.der"));
        EXPECT_TRUE(stored(store, "inter.der"));
        store->decRefCount();
    }
}

TEST(CertLoad, KeyOnlyPemFails) {
    LogTree log;
    EXPECT_EQ(detect(fixture("rsa.key") + fixture("ec.key"), log), nullptr);
    std::string v;
    ASSERT_TRUE(log.findData("numKeys", v));
    EXPECT_EQ(v, "2");
    ASSERT_TRUE(log.findData("numCerts", v));
    EXPECT_EQ(v, "0");
}

TEST(CertLoad, BadInputFailsCleanly) {
    const std::string pem = fixture("ec.pem");
    const std::string der = fixture("ec.der");
    struct Case {
        const char* name;
        std::string input;
        const char* error;  // expected error line, or null
    } cases[] = {
        {"empty", "", nullptr},
        {"marker without body", "-----BEGIN CERTIFICATE-----\n-----END CERTIFICATE-----\n",
         nullptr},
        {"body not base64", "-----BEGIN CERTIFICATE-----\n@@@@\n-----END CERTIFICATE-----\n",
         "Decode from base64 failed."},
        {"truncated pem", pem.substr(0, pem.size() / 2), nullptr},
        {"base64 of garbage", "Z2FyYmFnZSBnYXJiYWdl", nullptr},
        {"json array not closed", "[\"MIIBxyz" + std::string(30, 'A'), nullptr},
        {"json array too short", "[\"MIIabcdefghijklmn\"]", nullptr},
        {"truncated der", der.substr(0, der.size() - 1), nullptr},
        {"pkcs7 marker with junk", "-----BEGIN PKCS7-----\nAAAA\n-----END PKCS7-----\n", nullptr},
        {"key that is not a key", "-----BEGIN PRIVATE KEY-----\nAAAA\n-----END PRIVATE KEY-----\n",
         "Failed to load PEM"},
        {"two markers of garbage",
         "-----BEGIN CERTIFICATE-----\nAA\n-----END CERTIFICATE-----\n"
         "-----BEGIN CERTIFICATE-----\nAA\n-----END CERTIFICATE-----\n",
         "Failed to load PEM"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        LogTree log;
        EXPECT_EQ(detect(c.input, log), nullptr);
        if (c.error) {
            EXPECT_TRUE(log.hasError(c.error)) << log.text();
        }
        if (!c.input.empty()) {
            EXPECT_TRUE(log.hasErrors() || log.numEntries() > 0) << "no word on why";
        }
    }
}

TEST(CertLoad, PemReaderRules) {
    LogTree log;
    EXPECT_EQ(CertCore::createFromPemCertificate("no marker", 9, nullptr, log), nullptr);
    EXPECT_TRUE(log.hasError("Did not find -----BEGIN CERTIFICATE-----"));
    EXPECT_TRUE(log.hasContext("createFromPemCertificate"));

    // PKCS7 is recognised by the base64 reader only at the very start.
    std::string p7 = fixture("chain.p7b");
    LogTree log2;
    EXPECT_NE(CertRef(CertCore::createFromBase64_2(p7.data(), static_cast<unsigned>(p7.size()),
                                                   nullptr, log2))
                  .get(),
              nullptr);
    std::string spaced = "  " + p7;
    EXPECT_EQ(CertCore::createFromBase64_2(spaced.data(), static_cast<unsigned>(spaced.size()),
                                           nullptr, log2),
              nullptr);
    EXPECT_EQ(CertCore::createFromPemPkcs7(spaced.data(), static_cast<unsigned>(spaced.size()),
                                           nullptr, log2),
              nullptr);
}

TEST(CertLoad, HolderFactories) {
    LogTree log;
    const std::string ecDer = fixture("ec.der");
    // Base64 deposit with XML CR references between lines.
    std::string b64 = fixture("ec.b64");
    std::string withRefs;
    for (char c : b64) withRefs += (c == '\n') ? std::string("&#13;\n") : std::string(1, c);
    CertificateHolder* h = CertificateHolder::createFromBase64(
        withRefs.data(), static_cast<unsigned>(withRefs.size()), nullptr, log);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(derOf(h->getCertPtr(log)), ecDer);
    delete h;

    std::string pem = fixture("ec.pem");
    CertificateHolder* hp =
        CertificateHolder::createFromPem(StringBuffer(pem.c_str()), nullptr, log);
    ASSERT_NE(hp, nullptr);
    EXPECT_EQ(derOf(hp->getCertPtr(log)), ecDer);
    delete hp;

    CertificateHolder* hb = CertificateHolder::createFromBinary(
        pem.data(), static_cast<unsigned>(pem.size()), nullptr, log);
    ASSERT_NE(hb, nullptr);
    EXPECT_NE(hb->m_depositBinary, nullptr);
    EXPECT_EQ(derOf(hb->getCertPtr(log)), ecDer);
    delete hb;

    DataBuffer data;
    data.append(pem.data(), static_cast<unsigned>(pem.size()));
    CertificateHolder* hd = CertificateHolder::createFromBinaryDetectFmt(data, nullptr, log);
    ASSERT_NE(hd, nullptr);
    EXPECT_TRUE(log.hasContext("createFromBinaryDetectFmt"));
    delete hd;

    CertificateHolder* hf =
        CertificateHolder::createFromFile(ovtest::dataPath("cert/chain.p7b").c_str(), nullptr, log);
    ASSERT_NE(hf, nullptr);
    EXPECT_EQ(derOf(hf->getCertPtr(log)), ecDer);
    delete hf;

    LogTree missing;
    EXPECT_EQ(CertificateHolder::createFromFile("/nonexistent/x.pem", nullptr, missing), nullptr);
    EXPECT_TRUE(missing.hasContext("createFromFile"));
    EXPECT_TRUE(missing.hasErrors());
}

}  // namespace
