/*
 * Tests VersionCheck's pure decisions (version.ini classification, version-list parsing, digest
 * normalisation, source trust, progress percent) and downloadThread runs against a LocalService.
 * The pure helpers are table-driven through _data rows. The download tests start a worker thread,
 * wait for its single Result signal, join the thread and then inspect the partial and final files.
 * Faults on the shared service are reset after each test. Downloads go to work, one temporary
 * directory that lasts the whole run, so each download test deletes its installer before
 * returning.
 */
#include "support/LocalService.h"
#include "support/TestFiles.h"
#include "update/DownloadThread.h"
#include "update/InstallerDigest.h"
#include "update/VersionCheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using VersionCheck::Installation;

// Lets Installation be a QTest column type and be stored in a QVariant.
Q_DECLARE_METATYPE(Installation)

namespace {

constexpr int downloadBoundMs = 30000;
// Version that the shared service announces by default; the "same" rows expect no offer for it.
const QString sameVersion = QStringLiteral("V4.1.2.20171128");

// The file the service serves; its digest is the reference that downloads are checked against.
QString installerOf(const LocalService &service)
{
    return service.dataDir() + QStringLiteral("/soft/TavixUploadClientSetup.run");
}

} // namespace

// The version check's decisions and the installer download, without a screen.
class TestVersionCheck : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void versionIni_data();
    void versionIni();
    void versionListAnswer_data();
    void versionListAnswer();
    void versionListOverHttp();
    void publishedDigest_data();
    void publishedDigest();
    void trustedSource_data();
    void trustedSource();
    void percent_data();
    void percent();
    void downloadVerifiesBeforeNaming_data();
    void downloadVerifiesBeforeNaming();
    void unknownTotalKeepsProgressAtZero();
    void failedDownloadLeavesNothing_data();
    void failedDownloadLeavesNothing();

private:
    std::unique_ptr<LocalService> service;
    // Lives for the whole run, so the download tests remove their outputs to keep later rows
    // clean.
    QTemporaryDir work;
};

void TestVersionCheck::initTestCase()
{
    service = std::make_unique<LocalService>();
    QVERIFY(service->isRunning());
}

void TestVersionCheck::cleanup()
{
    // Keeps one row's fault from affecting the next request.
    service->resetFaults();
}

void TestVersionCheck::versionIni_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<Installation>("expected");
    QTest::newRow("missing") << QByteArray() << Installation::Missing;
    // Only this exact top-level value is Intact. A plain value, another base64 value, garbage, a
    // different key, a key inside a section and an empty file are all Damaged.
    QTest::newRow("this build") << QByteArray("VERSION=VjQuMS4yLjIwMTcxMTI4\n") << Installation::Intact;
    QTest::newRow("plain text") << QByteArray("VERSION=V4.1.2.20171128\n") << Installation::Damaged;
    QTest::newRow("other build") << ("VERSION=" + QByteArray("V4.0.9.20170601").toBase64() + "\n")
                                 << Installation::Damaged;
    QTest::newRow("garbled") << QByteArray("VERSION=\x01\xff%%==VjQ\n") << Installation::Damaged;
    QTest::newRow("no key") << QByteArray("OTHER=VjQuMS4yLjIwMTcxMTI4\n") << Installation::Damaged;
    QTest::newRow("only in a section") << QByteArray("[client]\nVERSION=VjQuMS4yLjIwMTcxMTI4\n")
                                       << Installation::Damaged;
    QTest::newRow("empty file") << QByteArray("") << Installation::Damaged;
}

void TestVersionCheck::versionIni()
{
    QFETCH(QByteArray, content);
    QFETCH(Installation, expected);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("version.ini"));
    // Whether the file exists is decided by the expected result, so the "missing" row writes
    // nothing.
    if (expected != Installation::Missing)
        writeFile(dir, QStringLiteral("version.ini"), content);
    QCOMPARE(VersionCheck::installation(path), expected);
}

void TestVersionCheck::versionListAnswer_data()
{
    QTest::addColumn<bool>("transferred");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("answered");
    QTest::addColumn<bool>("offers");
    QTest::addColumn<QString>("sha256");
    // 64 lowercase hex characters, the only digest form the parser keeps unchanged.
    const QString digest(64, QLatin1Char('a'));
    const QByteArray digestMember = ",\"sha256\":\"" + digest.toLatin1() + "\"";
    // A release is returned only for a transferred 200 answer that parses; offersUpdate is false
    // only for the installed version. A digest is kept lower-cased when it has 64 hex characters:
    // the upper-case row expects the lower-case digest, and "abc" becomes empty.
    QTest::newRow("newer") << true << 200 << ("[{\"version\":\"V4.2.0.20190315\"" + digestMember + "}]") << true
                           << true << digest;
    QTest::newRow("same") << true << 200 << ("[{\"version\":\"V4.1.2.20171128\"" + digestMember + "}]") << true
                          << false << digest;
    QTest::newRow("older") << true << 200 << QByteArray("[{\"version\":\"V4.0.0.20160101\"}]") << true << true
                           << QString();
    QTest::newRow("upper-case digest") << true << 200
                                       << ("[{\"version\":\"V5\",\"sha256\":\"" + digest.toUpper().toLatin1() + "\"}]")
                                       << true << true << digest;
    QTest::newRow("short digest") << true << 200 << QByteArray("[{\"version\":\"V5\",\"sha256\":\"abc\"}]") << true
                                  << true << QString();
    // An empty array or a bare object still counts as an answer that offers the update, with no
    // digest.
    QTest::newRow("empty array") << true << 200 << QByteArray("[]") << true << true << QString();
    QTest::newRow("object") << true << 200 << QByteArray("{\"version\":\"V4.1.2.20171128\"}") << true << true
                            << QString();
    QTest::newRow("garbled") << true << 200 << QByteArray("<html>garbage</html>") << false << false << QString();
    // A 500 status means no answer, even when the body would parse.
    QTest::newRow("error status") << true << 500 << QByteArray("[{\"version\":\"V5\"}]") << false << false << QString();
    QTest::newRow("no answer") << false << 0 << QByteArray() << false << false << QString();
}

void TestVersionCheck::versionListAnswer()
{
    QFETCH(bool, transferred);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(bool, answered);
    QFETCH(bool, offers);
    QFETCH(QString, sha256);
    // The answer is given as a transferred flag, an HTTP status and a body.
    const std::optional<VersionCheck::Release> release = VersionCheck::announcedRelease({transferred, status, body});
    QCOMPARE(release.has_value(), answered);
    if (!release)
        return;
    QCOMPARE(VersionCheck::offersUpdate(*release), offers);
    QCOMPARE(release->sha256, sha256);
}

void TestVersionCheck::versionListOverHttp()
{
    // A real request to the shared service, which by default announces sameVersion and the digest
    // of the file it serves.
    std::optional<VersionCheck::Release> release = VersionCheck::announcedRelease(VersionCheck::requestVersionList());
    QVERIFY(release);
    QCOMPARE(release->version, sameVersion);
    QCOMPARE(release->sha256, sha256Of(installerOf(*service)));

    // Both a server error and a dropped connection give no release.
    service->setFault(QStringLiteral("getVersions"), QStringLiteral("status500"));
    QVERIFY(!VersionCheck::announcedRelease(VersionCheck::requestVersionList()));
    service->setFault(QStringLiteral("getVersions"), QStringLiteral("drop"));
    QVERIFY(!VersionCheck::announcedRelease(VersionCheck::requestVersionList()));
}

void TestVersionCheck::publishedDigest_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // 16 hex characters repeated 4 times give the required 64.
    const QString digest = QStringLiteral("0123456789abcdef").repeated(4);
    QTest::newRow("lower case") << digest << digest;
    // Surrounding blanks are trimmed and upper case is lowered.
    QTest::newRow("upper case with blanks") << (QStringLiteral(" ") + digest.toUpper() + QStringLiteral(" "))
                                            << digest;
    QTest::newRow("empty") << QString() << QString();
    // The length must be exactly 64 and every character must be hex; 63, 65 and a 'g' all give an
    // empty string.
    QTest::newRow("one digit short") << digest.left(63) << QString();
    QTest::newRow("one digit more") << (digest + QStringLiteral("0")) << QString();
    QTest::newRow("not hex") << (digest.left(63) + QStringLiteral("g")) << QString();
}

void TestVersionCheck::publishedDigest()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(InstallerDigest::published(text), expected);
}

void TestVersionCheck::trustedSource_data()
{
    QTest::addColumn<QString>("url");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("https") << QStringLiteral("https://download.tavix.cn/soft/x") << true;
    QTest::newRow("plain http") << QStringLiteral("http://download.tavix.cn/soft/x") << false;
    QTest::newRow("loopback") << QStringLiteral("http://127.0.0.1:8080/soft/x") << true;
    QTest::newRow("localhost") << QStringLiteral("http://localhost/soft/x") << true;
    QTest::newRow("loopback v6") << QStringLiteral("http://[::1]:8080/soft/x") << true;
    QTest::newRow("ftp") << QStringLiteral("ftp://127.0.0.1/soft/x") << false;
    QTest::newRow("no scheme") << QStringLiteral("download.tavix.cn/soft/x") << false;
}

void TestVersionCheck::trustedSource()
{
    QFETCH(QString, url);
    QFETCH(bool, trusted);
    QCOMPARE(VersionCheck::isTrustedSource(url), trusted);
}

void TestVersionCheck::percent_data()
{
    QTest::addColumn<qint64>("received");
    QTest::addColumn<qint64>("total");
    QTest::addColumn<int>("expected");
    // A total of 0 means unknown and gives 0. Results are truncated (999/1000 gives 99) and capped
    // at 100 when more than announced arrives.
    QTest::newRow("unknown total") << qint64(5000) << qint64(0) << 0;
    QTest::newRow("start") << qint64(0) << qint64(1000) << 0;
    QTest::newRow("truncated") << qint64(999) << qint64(1000) << 99;
    QTest::newRow("done") << qint64(1000) << qint64(1000) << 100;
    // The 4 GiB total is computed in qint64, beyond the 32-bit range; 3 bytes of it are 0%.
    QTest::newRow("large") << qint64(3) << qint64(4) * 1024 * 1024 * 1024 << 0;
    QTest::newRow("more than announced") << qint64(2000) << qint64(1000) << 100;
}

void TestVersionCheck::percent()
{
    QFETCH(qint64, received);
    QFETCH(qint64, total);
    QFETCH(int, expected);
    QCOMPARE(VersionCheck::downloadPercent(received, total), expected);
}

void TestVersionCheck::downloadVerifiesBeforeNaming_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("useDigest");
    QTest::addColumn<bool>("ok");
    // Only a matching digest ends with a named installer; tampered bytes or an empty expected
    // digest are refused.
    QTest::newRow("matching digest") << QString() << true << true;
    QTest::newRow("tampered bytes") << QStringLiteral("tampered") << true << false;
    QTest::newRow("no digest") << QString() << false << false;
}

void TestVersionCheck::downloadVerifiesBeforeNaming()
{
    QFETCH(QString, fault);
    QFETCH(bool, useDigest);
    QFETCH(bool, ok);
    if (!fault.isEmpty())
        service->setFault(QStringLiteral("installer"), fault);
    // Separate partial and final paths show that the final name appears only after verification.
    const QString partial = work.filePath(QStringLiteral("setup.part"));
    const QString installer = work.filePath(QStringLiteral("setup.run"));
    downloadThread worker(VersionCheck::installerUrl(), partial, installer,
                          useDigest ? sha256Of(installerOf(*service)) : QString());
    QSignalSpy results(&worker, &downloadThread::Result);
    worker.start();
    // Waits for the signal, then joins the thread so the files are in their final state.
    QVERIFY(results.wait(downloadBoundMs));
    worker.wait();
    QCOMPARE(results.count(), 1);
    QCOMPARE(results.first().first().toBool(), ok);
    // refusedInstaller separates a failed verification from a failed transfer, which
    // failedDownloadLeavesNothing expects to be false.
    QCOMPARE(worker.refusedInstaller(), !ok);
    QVERIFY(!QFile::exists(partial));
    QCOMPARE(QFile::exists(installer), ok);
    if (ok)
        QCOMPARE(sha256Of(installer), sha256Of(installerOf(*service)));
    // Removed so later rows start with no installer in the shared work directory.
    QFile::remove(installer);
}

void TestVersionCheck::unknownTotalKeepsProgressAtZero()
{
    // A chunked answer carries no total size, so the expected total stays unknown.
    service->setFault(QStringLiteral("installer"), QStringLiteral("chunked"));
    const QString installer = work.filePath(QStringLiteral("chunked.run"));
    downloadThread worker(VersionCheck::installerUrl(), installer + QStringLiteral(".part"), installer,
                          sha256Of(installerOf(*service)));
    QSignalSpy results(&worker, &downloadThread::Result);
    QSignalSpy progress(&worker, &downloadThread::Progress);
    worker.start();
    QVERIFY(results.wait(downloadBoundMs));
    worker.wait();
    QVERIFY(results.first().first().toBool());
    QVERIFY(!progress.isEmpty());
    for (const QList<QVariant> &report : qAsConst(progress))
        QCOMPARE(report.at(1).toLongLong(), qint64(0));
    QCOMPARE(progress.last().first().toLongLong(), QFileInfo(installer).size());
    QFile::remove(installer);
}

void TestVersionCheck::failedDownloadLeavesNothing_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("directory");
    QTest::newRow("server error") << QStringLiteral("status500") << QString();
    QTest::newRow("connection cut") << QStringLiteral("drop") << QString();
    // The "/missing" subdirectory does not exist, so the partial file cannot be created.
    QTest::newRow("file cannot be created") << QString() << QStringLiteral("/missing");
}

void TestVersionCheck::failedDownloadLeavesNothing()
{
    QFETCH(QString, fault);
    QFETCH(QString, directory);
    if (!fault.isEmpty())
        service->setFault(QStringLiteral("installer"), fault);
    const QString installer = work.path() + directory + QStringLiteral("/failed.run");
    downloadThread worker(VersionCheck::installerUrl(), installer + QStringLiteral(".part"), installer,
                          sha256Of(installerOf(*service)));
    QSignalSpy results(&worker, &downloadThread::Result);
    worker.start();
    QVERIFY(results.wait(downloadBoundMs));
    worker.wait();
    QCOMPARE(results.count(), 1);
    QVERIFY(!results.first().first().toBool());
    // Transfer and file-creation failures are not counted as refusals.
    QVERIFY(!worker.refusedInstaller());
    QVERIFY(!QFile::exists(installer + QStringLiteral(".part")));
    QVERIFY(!QFile::exists(installer));
}

QTEST_GUILESS_MAIN(TestVersionCheck)
#include "tst_versioncheck.moc"
