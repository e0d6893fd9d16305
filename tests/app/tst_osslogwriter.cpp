// The object storage library's lines reach the program's log without credentials.
#include "app/OssLogWriter.h"

extern "C" {
#include "ossclient/aos_log.h"
}

#include <QMutex>
#include <QtTest>

namespace {

// Guards the list, since Qt may call a message handler from any thread.
QMutex capturedMutex;
QStringList captured;

void capture(QtMsgType, const QMessageLogContext &, const QString &message)
{
    QMutexLocker lock(&capturedMutex);
    captured << message;
}

} // namespace

class TestOssLogWriter : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        captured.clear();
        qInstallMessageHandler(capture);
        // The handler is installed before routing, so the library's first line is already
        // captured.
        routeOssLogToProgramLog();
    }
    void cleanup()
    {
        // Unhooks the library from the program log before the test handler is removed.
        aos_log_set_writer(nullptr, nullptr);
        qInstallMessageHandler(nullptr);
    }
    void libraryLinesReachTheLog();
    void credentialsNeverReachTheLog_data();
    void credentialsNeverReachTheLog();
};

void TestOssLogWriter::libraryLinesReachTheLog()
{
    // Formatted printf-style, so both arguments must appear substituted in the captured line.
    aos_error_log("transport failure curl code:%d error:%s", 28, "Timeout was reached");
    QCOMPARE(captured.size(), 1);
    // The captured line carries an "aos: [" prefix before the library's own text.
    QVERIFY(captured[0].startsWith("aos: ["));
    QVERIFY(captured[0].endsWith("transport failure curl code:28 error:Timeout was reached"));
}

void TestOssLogWriter::credentialsNeverReachTheLog_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("secret");
    // In every row the line holds a credential, listed in the second column, that must be masked.
    QTest::newRow("Authorization header") << "Authorization: OSS STS.KEYID:c2lnbmF0dXJl" << "c2lnbmF0dXJl";
    QTest::newRow("security token header") << "x-oss-security-token:TOKEN123" << "TOKEN123";
    QTest::newRow("key id in an error document") << "<OSSAccessKeyId>STS.KEYID</OSSAccessKeyId>" << "STS.KEYID";
    QTest::newRow("signature in an error document") << "<SignatureProvided>c2lnbmF0dXJl</SignatureProvided>"
                                                    << "c2lnbmF0dXJl";
    QTest::newRow("signed text holding the token")
        << "<StringToSign>POST\n\nvideo/mp4\nx-oss-security-token:TOKEN123\n/b/o</StringToSign>" << "TOKEN123";
    QTest::newRow("signed text as hex bytes") << "<StringToSignBytes>50 4F 53 54</StringToSignBytes>" << "50 4F";
}

void TestOssLogWriter::credentialsNeverReachTheLog()
{
    QFETCH(QString, line);
    QFETCH(QString, secret);
    // The line goes in as a %s argument, not as the format, so any percent signs in it are not
    // interpreted.
    aos_error_log("Xml Content:%s", line.toUtf8().constData());
    QCOMPARE(captured.size(), 1);
    QVERIFY2(!captured[0].contains(secret), qPrintable(captured[0]));
    // The masked part is replaced by asterisks rather than dropped.
    QVERIFY(captured[0].contains("***"));
}

QTEST_GUILESS_MAIN(TestOssLogWriter)
#include "tst_osslogwriter.moc"
