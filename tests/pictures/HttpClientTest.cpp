// The HTTP layer on its own, with requests as publishing makes them, against a local server.

#include "HttpClient.h"

#include "LocalHttpServer.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QJsonObject>
#include <QTemporaryFile>
#include <QTimer>

#include <chrono>
#include <thread>

using namespace Qt::Literals::StringLiterals;
using pictures::HttpEnd;
using pictures::HttpReply;
using pictures::HttpRequest;

namespace {

// Each test gets its own server and client. The client answers through the event loop of the
// thread that submitted the request, so a test sees an answer only while it runs a loop, as Call
// and WaitForAnswers do.
class HttpClientTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        // Event loops and timers need an application object, and a process may hold only one, so
        // an existing one is kept.
        if (!QCoreApplication::instance()) {
            // QCoreApplication keeps a reference to argc and the argv pointer, so both are static
            // and outlast this function.
            static int argc = 1;
            static char name[] = "pictures_tests";
            static char* argv[] = {name, nullptr};
            new QCoreApplication(argc, argv); // lives until the program ends
        }
    }

    // Turns the asynchronous Submit into a blocking call: the loop runs until the callback has
    // moved the answer into reply. With no answer in 20 s the test fails and a default reply comes
    // back.
    HttpReply Call(HttpRequest request)
    {
        HttpReply reply;
        QEventLoop loop;
        QObject context;
        client_.Submit(std::move(request), &context, [&](HttpReply got) {
            reply = std::move(got);
            loop.quit();
        });
        // Bound to loop, so the timer is dropped when an answer ends the call early and cannot
        // fire into a later test.
        QTimer::singleShot(20000, &loop, [&] {
            ADD_FAILURE() << "no answer";
            loop.quit();
        });
        loop.exec();
        return reply;
    }

    QUrl At(const QString& path) const { return QUrl(server_.BaseUrl() + path); }

    // Runs the event loop (where the answers are delivered) until answered reaches count.
    static void WaitForAnswers(const int& answered, int count)
    {
        // The callbacks that raise answered run inside this loop, on the same thread, so a plain
        // int is enough. The poll looks for exactly count: one answer too many also ends in the
        // timeout failure.
        QEventLoop loop;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (answered == count)
                loop.quit();
        });
        poll.start(10);
        QTimer::singleShot(20000, &loop, [&] {
            ADD_FAILURE() << "not every request was answered";
            loop.quit();
        });
        loop.exec();
    }

    // Declared before client_, so it is destroyed after it and the client never outlives the
    // server it talks to.
    testsupport::LocalHttpServer server_;
    pictures::HttpClient client_;
};

testsupport::HttpRoute Answer(int status, const QByteArray& body)
{
    testsupport::HttpRoute route;
    route.Status = status;
    route.Body = body;
    return route;
}

TEST_F(HttpClientTest, RunsAtMostTheLimitAndStartsTheRestWithoutTheRequestersThread)
{
    testsupport::HttpRoute slow = Answer(200, "body");
    // The delay keeps requests open long enough to overlap; with instant answers the server might
    // never see two at once.
    slow.DelayMs = 100;
    server_.SetFallback(slow);
    client_.SetMaxRunning(2);
    QObject context;
    int answered = 0;
    int whole = 0;
    for (int i = 0; i < 6; ++i) {
        HttpRequest request;
        request.Address = At(u"/r%1"_s.arg(i));
        client_.Submit(std::move(request), &context, [&](HttpReply got) {
            ++answered;
            whole += got.End == HttpEnd::Whole ? 1 : 0;
        });
    }
    // No event loop runs here meanwhile: the worker starts each waiting request by itself.
    for (int i = 0; i < 400 && server_.RequestedPaths().size() < 6; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // The wait above gives up after 400 naps of 25 ms, 10 s, so a request that never started shows
    // here as a smaller size.
    EXPECT_EQ(server_.RequestedPaths().size(), 6);
    EXPECT_EQ(answered, 0); // answers wait for the requester's thread

    WaitForAnswers(answered, 6);
    EXPECT_EQ(whole, 6);
    // Equality checks both sides: the limit is not passed, and it is really used.
    EXPECT_EQ(server_.MostAtOnce(), 2);
}

// A target that keeps its body only once the server has been asked for the next path (or after a
// while): keeping a body (writing, renaming) must not hold back the request that takes its place.
class WaitingTarget : public pictures::HttpTarget
{
public:
    // The count includes the request this target belongs to: 2 means its own path and the next.
    // The server and the flag are held by reference and must outlive the target.
    WaitingTarget(const testsupport::LocalHttpServer& server, qsizetype requests, bool& sawNext)
        : server_(server), requests_(requests), sawNext_(sawNext)
    {}
    bool Write(const char*, qint64) override { return true; }
    // Waits at most 100 times 20 ms, 2 s, so a client that holds the next request back leaves
    // sawNext_ false instead of hanging. The body counts as kept either way.
    bool Keep() override
    {
        for (int i = 0; i < 100 && server_.RequestedPaths().size() < requests_; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        sawNext_ = server_.RequestedPaths().size() >= requests_;
        return true;
    }
    QString Problem() const override { return {}; }

private:
    const testsupport::LocalHttpServer& server_;
    qsizetype requests_;
    bool& sawNext_;
};

TEST_F(HttpClientTest, AsksForTheNextBeforeKeepingTheBodyThatArrived)
{
    server_.SetFallback(Answer(200, "body"));
    // With one slot the second request can start only when the first gives its slot up; with two
    // it would run beside it and prove nothing.
    client_.SetMaxRunning(1);
    bool sawNext = false;
    QObject context;
    int answered = 0;
    for (int i = 0; i < 2; ++i) {
        HttpRequest request;
        request.Address = At(u"/r%1"_s.arg(i));
        if (i == 0)
            request.Target = std::make_unique<WaitingTarget>(server_, 2, sawNext);
        client_.Submit(std::move(request), &context, [&](HttpReply got) {
            ++answered;
            EXPECT_EQ(got.End, HttpEnd::Whole) << got.Detail.toStdString();
        });
    }
    WaitForAnswers(answered, 2);
    EXPECT_TRUE(sawNext); // the worker thread reads this only before the answer that comes here
}

TEST_F(HttpClientTest, PostsJsonWithBasicAuthenticationAndReadsTheJsonReply)
{
    server_.SetRoute("/wp-json/wp/v2/posts", Answer(201, R"({"id":7})"));
    HttpRequest request;
    request.Method = "POST";
    request.Address = At(u"/wp-json/wp/v2/posts"_s);
    request.Headers = {"Content-Type: application/json"};
    request.Body = R"({"title":"猫"})";
    request.User = u"taro"_s;
    request.Password = u"himitsu"_s;
    request.RequireBody = false;

    const HttpReply reply = Call(std::move(request));

    // A 201 counts as a whole answer just as a 200 does.
    EXPECT_EQ(reply.End, HttpEnd::Whole) << reply.Detail.toStdString();
    EXPECT_EQ(reply.Status, 201);
    EXPECT_EQ(reply.Json().object().value(u"id"_s).toInt(), 7);
    // Guards first() below, which needs a non-empty list, and shows the post was sent once.
    ASSERT_EQ(server_.Requests().size(), 1);
    const QByteArray sent = server_.Requests().first();
    EXPECT_TRUE(sent.startsWith("POST /wp-json/wp/v2/posts HTTP/1.1\r\n")) << sent.toStdString();
    // The value is user and password joined by a colon, in Base64.
    EXPECT_TRUE(sent.contains("\r\nAuthorization: Basic dGFybzpoaW1pdHN1\r\n")) << sent.toStdString();
    EXPECT_TRUE(sent.contains("\r\nContent-Type: application/json\r\n")) << sent.toStdString();
    // The body follows the blank line byte for byte, with nothing after it.
    EXPECT_TRUE(sent.endsWith("\r\n\r\n" + QByteArray(R"({"title":"猫"})"))) << sent.toStdString();
}

TEST_F(HttpClientTest, PostsAFileAndKeepsAnErrorReplyForTheCaller)
{
    server_.SetRoute("/wp-json/wp/v2/media", Answer(400, R"({"code":"rest_upload_no_data"})"));
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write(QByteArray(100000, 'p'));
    // The client gets only the file's name, so the buffered bytes must be on disk before it reads
    // them.
    file.flush();
    HttpRequest request;
    request.Method = "POST";
    request.Address = At(u"/wp-json/wp/v2/media"_s);
    request.BodyFile = file.fileName();
    request.RequireBody = false;

    const HttpReply reply = Call(std::move(request));

    // An error status has its own end, yet the reply's body is still there to be parsed for the
    // server's code.
    EXPECT_EQ(reply.End, HttpEnd::HttpStatus);
    EXPECT_EQ(reply.Status, 400);
    EXPECT_EQ(reply.Json().object().value(u"code"_s).toString(), u"rest_upload_no_data"_s);
    ASSERT_EQ(server_.Requests().size(), 1);
    EXPECT_TRUE(server_.Requests().first().endsWith("\r\n\r\n" + QByteArray(100000, 'p')));
}

// An IPv6 address that never answers (100::/64 only discards) costs a moment, not the connect time:
// IPv4 is tried beside it.
TEST_F(HttpClientTest, FallsBackToIPv4WhenTheIPv6AddressNeverAnswers)
{
    server_.SetRoute("/a.jpg", Answer(200, "over IPv4"));
    HttpRequest request;
    request.Address = QUrl(u"http://pictures.test:%1/a.jpg"_s.arg(server_.Port()));
    // Gives the made-up host name both addresses, the silent IPv6 one first; the port must match
    // the one in the URL.
    request.Resolve = {"pictures.test:" + QByteArray::number(server_.Port()) + ":[100::1],127.0.0.1"};
    // Below the 20 s of Call, so a client stuck on the IPv6 address would report its own failure
    // first.
    request.Limits.ConnectTimeoutMs = 15000;

    const HttpReply reply = Call(std::move(request));

    EXPECT_EQ(reply.End, HttpEnd::Whole) << reply.Detail.toStdString();
    EXPECT_EQ(reply.Body, "over IPv4");
}

} // namespace
