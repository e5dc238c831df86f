#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <regex>
#include <string>
#include <vector>

#include "PeerProcess.h"
#include "support/base/DataBuffer.h"
#include "support/base/LogBase.h"
#include "support/base/ProgressEvent.h"
#include "support/base/StringBuffer.h"
#include "support/base/XString.h"
#include "support/net/ClsHttp.h"
#include "support/net/HttpResult.h"
#include "support_common/TestUtil.h"

namespace {

// The bytes the test server sends for /bytes/N and /chunked/N.
std::string pattern(size_t n) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + 3) & 0xFF);
    return s;
}

std::string header(const HttpResult& r, const char* name) {
    StringBuffer sb;
    return r.getHeaderField(name, sb) ? sb.getString() : "-";
}

class HttpPeerTest : public ovtest::LoopbackServerTest<HttpPeerTest> {
  protected:
    static void SetUpTestSuite() {
        startServer(OV_SOURCE_DIR "/tests/support/net", "python3 http_test_server.py");
    }

    // binaryRequest to the path: "status method-the-server-saw body @final-path",
    // or the error lines.
    static std::string send(ClsHttp& http, const char* verb, const std::string& path,
                            const std::string& body, const char* contentType,
                            const char* extra = nullptr, bool follow = false, bool gzip = false) {
        XString u(url(path).c_str()), ct(contentType);
        DataBuffer req, out;
        HttpResult r;
        LogTree log;
        log.verboseLogging = 1;  // the verbose lines read the handle after the exchange
        StringBuffer at;
        req.append(body.data(), static_cast<unsigned>(body.size()));
        if (!http.binaryRequest(verb, u, extra, req, ct, follow, gzip, r, out, nullptr, log))
            return ovtest::errors(log);
        r.getFinalUrl(at);
        return std::to_string(r.get_StatusCode()) + " " + header(r, "X-Echo-Method") + " " +
               ovtest::bytes(out) + " @" + std::string(at.getString()).substr(url("").size());
    }
};

struct RecordingProgress : ProgressEvent {
    std::vector<int> percents;
    int abortAt = 1000;  // -1: abort at the first check
    bool onPercentDone(int pct) override { return percents.push_back(pct), pct >= abortAt; }
    bool onAbortCheck() override { return abortAt < 0; }
};

// A failed GET logs its kind, the URL and any status, and leaves the output as
// it was: an error page is never taken for the resource. A GET that succeeds
// reports progress up to 100 percent. Credentials in a URL reach the server but
// no log line, whether the request succeeds (verbose lines included) or fails.
TEST_F(HttpPeerTest, QuickGetTakesOnlyWholeSuccessfulBodies) {
    const char* timedOut = "The HTTP request timed out.";
    const char* aborted = "The HTTP request was aborted by the application.";
    const char* refused = "Failed to connect to the server.";
    const char* notOk = "The server did not answer with a success status (2xx).";
    const std::string host = url("").substr(strlen("http://"));
    struct Case {
        std::string url;
        const char *status, *error;
        size_t size = 0;     // of the body on success
        int abortAt = 1000;  // see RecordingProgress
    } cases[] = {
        {url("/bytes/0"), "200", "", 0},
        {url("/bytes/2000000"), "200", "", 2000000},
        {url("/chunked/2000001"), "200", "", 2000001},  // the maximum size
        {url("/redirect/5"), "200", "", 100},           // the most redirects
        {url("/status/404"), "404", notOk},
        {url("/redirect/6"), "302", "Too many redirects."},
        {url("/slow/20"), "-", timedOut},
        {url("/truncated"), "200", "The connection closed before the whole response arrived."},
        {url("/chunked/2000002"), "200", "The response is larger than the maximum response size."},
        {"http://127.0.0.1:1/x", "-", refused},
        {"http://no-such-host.invalid/crl", "-", "Failed to resolve the host name."},
        {url("/redirect-file"), "302",
         "The URL's protocol is not supported (only http and https are)."},
        {"file:///etc/hostname", "-",
         "The URL's protocol is not supported (only http and https are)."},
        {"", "-", "No URL given."},
        {url("/bytes/4000"), "200", aborted, 0, 0},
        {url("/slow/20"), "-", aborted, 0, -1},  // while the server says nothing
        {"http://user:s3cret@" + host + "/redirect/2", "200", "", 100},
        {"http://:s3cret@" + host + "/status/404", "404", notOk},
        {"http://user:s3cret@127.0.0.1:1/x?a=b@c", "-", refused},
        {"HTTP://s3cret@127.0.0.1:1", "-", refused},
    };
    ClsHttp http;  // one client for all: connections are reused between cases
    http.put_MaxResponseSize(2000001);
    for (const auto& c : cases) {
        http.put_TimeoutMs(c.error == timedOut ? 700 : 0);
        XString u(c.url.c_str());
        DataBuffer out;
        LogTree log;
        log.verboseLogging = 1;
        RecordingProgress p;
        p.abortAt = c.abortAt;
        out.append("keep", 4);
        const bool ok = http.quickGet(u, out, &p, log);
        std::string logged = "-", status = "-";
        log.findData("url", logged);
        log.findData("statusCode", status);
        EXPECT_EQ(std::to_string(ok) + ovtest::errors(log) + " [" + logged + " " + status + "] " +
                      ovtest::bytes(out),
                  std::to_string(!*c.error) + c.error + " [" +
                      std::regex_replace(c.url, std::regex("//[^/]*@"), "//") + " " + c.status +
                      "] keep" + pattern(c.size));
        EXPECT_EQ(log.text().find("s3cret"), std::string::npos) << log.text();
        EXPECT_TRUE(!ok || (!p.percents.empty() && p.percents.back() == 100 &&
                            std::is_sorted(p.percents.begin(), p.percents.end())))
            << c.url;
    }
}

// binaryRequest completes whatever the status, and sends each request's verb,
// body, type and headers, and only that request's.
TEST_F(HttpPeerTest, BinaryRequestSendsWhatItIsGiven) {
    const std::string bin("\x30\x00\x01\xff\r\n bin", 10);
    struct Case {
        const char *verb, *path;
        bool follow;
        std::string want;  // see send()
    } cases[] = {
        {"POST", "/status/503", false, "503 - <html>error page 503</html> @/status/503"},
        {"HEAD", "/bytes/10", false, "200 -  @/bytes/10"},
        {"POST", "/redirect-to/302", true, "200 POST " + bin + " @/echo"},
        {"POST", "/redirect-to/303", true, "200 GET  @/echo"},
        {"POST", "/redirect-to/307", false, "307 -  @/redirect-to/307"},
    };
    ClsHttp http;
    for (const auto& c : cases)
        EXPECT_EQ(send(http, c.verb, c.path, *c.verb == 'H' ? "" : bin, "a/b", nullptr, c.follow),
                  c.want)
            << c.verb << " " << c.path;

    std::string seen = send(http, "POST", "/headers", "abc", "application/ocsp-request",
                            "X-One: 1\r\nX-Two: a b\n\n");
    for (const char* line : {"X-One: 1\n", "X-Two: a b\n", "User-Agent: orvane-http/1.0\n",
                             "Content-Type: application/ocsp-request\n"})
        EXPECT_NE(seen.find(line), std::string::npos) << seen;
    ASSERT_TRUE(http.put_UserAgent("probe/2"));
    seen = send(http, "GET", "/headers", "", "");
    EXPECT_NE(seen.find("User-Agent: probe/2\n"), std::string::npos) << seen;
    for (const char* gone : {"X-One", "Content-Type"})
        EXPECT_EQ(seen.find(gone), std::string::npos) << seen;
    EXPECT_EQ(send(http, "GET", "/echo", "", ""), "200 GET  @/echo");
    EXPECT_EQ(send(http, "GET", "/gzip", "", "", nullptr, false, true),
              "200 - " + pattern(5000) + " @/gzip");
    // Refused before anything is sent.
    EXPECT_EQ(send(http, "PO ST", "/echo", "", ""), "The HTTP verb is not valid.");
    EXPECT_EQ(send(http, "POST", "/echo", "", "a/b\r\nX: 1"),
              "A request header value holds a line break.");
    EXPECT_EQ(send(http, "POST", "/echo", "", "", "X-A: 1\rX-B: 2"),
              "The extra request headers are malformed.");
}

// The destructor's clearing store must survive optimisation (stores into an
// object being destroyed are candidates for elimination), so the memory is
// read afterwards through storage we own.
TEST(ClsHttp, ValidityMarkerDiesWithTheObject) {
    alignas(ClsHttp) unsigned char storage[sizeof(ClsHttp)];
    ClsHttp* p = new (storage) ClsHttp();
    EXPECT_TRUE(p->isValidObject() && p->m_magic == 0x991144AAu);
    const size_t offset = reinterpret_cast<unsigned char*>(&p->m_magic) - storage;
    p->~ClsHttp();
    unsigned after;
    memcpy(&after, storage + offset, sizeof after);
    EXPECT_NE(after, 0x991144AAu);
}

// The lines as libcurl hands them over: a redirect and an interim answer
// before the last response, folded and blank-padded values, lines that are no
// header at all.
TEST(HttpResult, KeepsTheLastResponsesHeaders) {
    HttpResult r;
    for (const char* l :
         {"HTTP/1.1 302 Found\r\n", "Location: /x\r\n", "\r\n", "HTTP/1.1 100 Continue\r\n", "\r\n",
          "HTTP/2 201\r\n", "A :  spaced value \t\r\n", "X-Long: first\r\n", "\t second\r\n",
          "no colon\r\n", ": no name\r\n", "Location: http://h:8080/p\n", "set-cookie: a=1",
          "Set-Cookie: b=2"})
        ASSERT_TRUE(r.addHeaderLine(l, strlen(l)));
    StringBuffer s;
    r.getStatusLine(s);
    for (int i = 0; i <= r.get_NumHeaders(); ++i)
        s.append(s.append(";") && r.getHeaderName(i, s) && s.append("=") && r.getHeaderValue(i, s)
                     ? ""
                     : "!");
    EXPECT_STREQ(s.getString(),
                 "HTTP/2 201;A=spaced value;X-Long=first second;"
                 "Location=http://h:8080/p;set-cookie=a=1;Set-Cookie=b=2;!");
    EXPECT_EQ(header(r, "SET-COOKIE"), "a=1");  // case-blind, the first wins
}

}  // namespace
