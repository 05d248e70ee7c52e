// The web page's files: which form of a file goes out, its cache headers, 304, HEAD, and paths
// that would leave the folder.
#include "WebFiles.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace zserver;
using namespace zserver::test;

namespace {

// An ofstream does not create folders, so they are made first. The stream is a temporary and
// closes at the end of its statement, so the content can be read back on return.
void write(const std::filesystem::path& p, const std::string& content) {
    std::filesystem::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << content;
}

// A built page in miniature: a hashed wasm with both packed forms, a page with gzip only, a
// manifest with none, a hidden build folder, and a secret beside the folder.
class WebFilesTest : public testing::Test {
  protected:
    // The packed files hold plain marker text, not real compressed data, so a reply's bytes tell
    // which file was picked. Their lengths differ too: 16 bytes for the plain wasm, 8 for gzip, 7
    // for brotli.
    void SetUp() override {
        page = dir.path() / "page";
        write(page / "index.html", "<!doctype html>page");
        write(page / "index.html.gz", "GZ-PAGE");
        write(page / "index.0123abcd.wasm", "WASM-PLAIN-BYTES");
        write(page / "index.0123abcd.wasm.br", "BR-WASM");
        write(page / "index.0123abcd.wasm.gz", "GZ-WASM!");
        write(page / "manifest.webmanifest", "{}");
        write(page / ".deps" / "notes.txt", "build folder");
        write(dir.path() / "secret.txt", "outside");
        files = std::make_unique<WebFiles>(page);
    }
    // Asks WebFiles directly, with no server or HTTP client between; an empty encoding or etag
    // stands for a header that was not sent.
    WebReply get(const std::string& path, const std::string& encoding = "", const std::string& etag = "",
                 const std::string& method = "GET") {
        return files->answer({method, path, encoding, etag});
    }
    // Reads the file the reply names and cuts it to the promised size. A size that is too small
    // shows as a shortened body, and a file that cannot be opened as an empty one.
    static std::string body(const WebReply& r) {
        std::ifstream in(r.file, std::ios::binary);
        std::string out((std::istreambuf_iterator<char>(in)), {});
        return out.substr(0, r.size);
    }

    // Declared first so that it is destroyed last, after the WebFiles that serves from it.
    TempDir dir;
    std::filesystem::path page;
    std::unique_ptr<WebFiles> files;
};

TEST_F(WebFilesTest, TheSmallestFormTheBrowserTakes) {
    struct Case {
        const char* path;
        const char* acceptEncoding;
        const char* coding;
        const char* body;
    };
    // "br;q=0" refuses brotli although it names it, and "*" accepts any coding, so the 7-byte
    // brotli form wins over the 8-byte gzip one. "/" stands for index.html, which has no brotli
    // form, so asking for br alone gets the plain page.
    const Case cases[] = {
        {"/index.0123abcd.wasm", "gzip, deflate, br", "br", "BR-WASM"},
        {"/index.0123abcd.wasm", "gzip, deflate", "gzip", "GZ-WASM!"},
        {"/index.0123abcd.wasm", "br;q=0, gzip", "gzip", "GZ-WASM!"},
        {"/index.0123abcd.wasm", "*", "br", "BR-WASM"},
        {"/index.0123abcd.wasm", "", "", "WASM-PLAIN-BYTES"},
        {"/index.0123abcd.wasm", "identity", "", "WASM-PLAIN-BYTES"},
        // Brotli asked for, only gzip made.
        {"/index.html", "br, gzip", "gzip", "GZ-PAGE"},
        {"/", "br", "", "<!doctype html>page"},
        {"/manifest.webmanifest", "br, gzip", "", "{}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " with " + c.acceptEncoding);
        auto r = get(c.path, c.acceptEncoding);
        ASSERT_EQ(r.status, 200);
        EXPECT_EQ(r.header("Content-Encoding"), c.coding);
        // Expected even when the plain form goes out, because a shared cache must know that
        // another Accept-Encoding could get other bytes.
        EXPECT_EQ(r.header("Vary"), "Accept-Encoding");
        EXPECT_EQ(body(r), c.body);
        // Checked apart from the body, because a size larger than the file leaves the cut in
        // body() without effect.
        EXPECT_EQ(r.size, std::string(c.body).size());
    }
}

// A name with a hash in it changes with the content, so that file may be cached for a year (365 *
// 86400 = 31536000 seconds). A fixed name such as index.html has to be asked for again, or a
// browser would keep an old page.
TEST_F(WebFilesTest, TypesAndCachingByName) {
    auto wasm = get("/index.0123abcd.wasm", "br");
    EXPECT_EQ(wasm.header("Content-Type"), "application/wasm");
    EXPECT_EQ(wasm.header("Cache-Control"), "public, max-age=31536000, immutable");
    auto html = get("/index.html");
    EXPECT_EQ(html.header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(html.header("Cache-Control"), "no-cache");
    EXPECT_EQ(get("/manifest.webmanifest").header("Cache-Control"), "no-cache");
    EXPECT_TRUE(isHashedName("index.0123abcd.wasm"));
    EXPECT_FALSE(isHashedName("index.0123abc.wasm")); // seven digits: a name, not a hash
    EXPECT_FALSE(isHashedName("index.html"));
    EXPECT_FALSE(isHashedName("sw.js"));
}

TEST_F(WebFilesTest, AnEtagAlreadyHeldGets304PerForm) {
    auto br = get("/index.0123abcd.wasm", "br");
    auto plain = get("/index.0123abcd.wasm");
    // An empty tag would make the repeated request below the same as one without a tag, so the
    // test stops here.
    ASSERT_FALSE(br.header("ETag").empty());
    EXPECT_NE(br.header("ETag"), plain.header("ETag"));
    auto again = get("/index.0123abcd.wasm", "br", br.header("ETag"));
    EXPECT_EQ(again.status, 304);
    EXPECT_TRUE(again.file.empty());
    EXPECT_EQ(again.header("ETag"), br.header("ETag"));
    EXPECT_EQ(again.header("Cache-Control"), "public, max-age=31536000, immutable");
    // The brotli form's tag does not stand for the plain bytes.
    EXPECT_EQ(get("/index.0123abcd.wasm", "", br.header("ETag")).status, 200);
    // A changed file has a new tag.
    std::string html0Tag = get("/index.html").header("ETag");
    // The new text is 33 bytes against 19, so the versions differ in size even if both writes get
    // the same file time.
    write(page / "index.html", "<!doctype html>a new page, longer");
    std::filesystem::remove(page / "index.html.gz");
    EXPECT_EQ(get("/index.html", "", html0Tag).status, 200);
}

TEST_F(WebFilesTest, PathsOutsideOrHiddenAreRefused) {
    // The link's own path stays inside the folder and only its target is outside, so checking the
    // text of the path would not catch it.
    std::filesystem::create_symlink(dir.path() / "secret.txt", page / "link.txt");
    struct Case {
        const char* path;
        int status;
    };
    // Leaving the folder gives 403, even by way of a folder that does not exist, as "/a/../.."
    // does. Hidden files get the same 404 as missing ones, and a path without a leading slash is
    // malformed, hence 400.
    const Case cases[] = {
        {"/../secret.txt", 403},   {"/a/../../secret.txt", 403}, {"/..", 403},     {"/link.txt", 403},
        {"/.deps/notes.txt", 404}, {"/missing.js", 404},         {"/.deps/", 404}, {"secret.txt", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        auto r = get(c.path);
        EXPECT_EQ(r.status, c.status);
        EXPECT_TRUE(r.file.empty());
    }
    EXPECT_EQ(get("/index.html", "", "", "POST").status, 405);
}

// Over real HTTP: HEAD has the length without the body, GET streams the bytes, and the score
// routes still answer beside the files.
TEST_F(WebFilesTest, ServedBesideTheScoreRoutes) {
    // 307200 bytes, with a letter set at every 997th place. That step does not line up with
    // power-of-two block sizes, so a lost, repeated or swapped block changes the comparison below.
    std::string big(300 * 1024, 'x');
    for (std::size_t i = 0; i < big.size(); i += 997)
        big[i] = static_cast<char>('a' + i % 26);
    write(page / "index.89abcdef.data", big);
    auto store = std::shared_ptr<ScoreStore>(openStore((dir.path() / "scores.db").string()));
    Options options;
    options.webDir = page.string();
    RunningServer server(options, store);
    auto client = server.client();

    auto head = client.Head("/index.0123abcd.wasm", {{"Accept-Encoding", "br"}});
    // The result is empty when no reply came, so it has to be asserted before it is dereferenced;
    // the same goes for the requests below.
    ASSERT_TRUE(head);
    EXPECT_EQ(head->status, 200);
    // The length of "BR-WASM", the form a GET would send, not the 16 bytes of the plain file.
    EXPECT_EQ(head->get_header_value("Content-Length"), "7");
    EXPECT_EQ(head->get_header_value("Content-Encoding"), "br");
    EXPECT_EQ(head->get_header_value("Content-Type"), "application/wasm");
    EXPECT_TRUE(head->body.empty());

    auto data = client.Get("/index.89abcdef.data");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->status, 200);
    EXPECT_EQ(data->body, big);
    auto notModified =
        client.Get("/index.89abcdef.data", {{"If-None-Match", data->get_header_value("ETag")}});
    ASSERT_TRUE(notModified);
    EXPECT_EQ(notModified->status, 304);
    EXPECT_TRUE(notModified->body.empty());

    // The client does not encode again, so the dots reach the server as %2e%2e and its own
    // decoding is tested. Any status but 200 will do, as long as the secret file's text,
    // "outside", is not in the body.
    auto outside = client.Get("/%2e%2e/secret.txt");
    ASSERT_TRUE(outside);
    EXPECT_NE(outside->status, 200);
    EXPECT_EQ(outside->body.find("outside"), std::string::npos);

    auto list = client.Get(listPath(1));
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
}

} // namespace
