/*
 * Drives UpdateDialog and runVersionCheck end to end against a LocalService over HTTP. The tests
 * check texts, geometry, how the button changes, and what each download leaves on disk. init()
 * gives every test fresh work and temporary directories, and makes them the working directory and
 * TMPDIR, so installerRan() and downloads() only see that test's output. Every http and https URL
 * the code opens is routed to openUrl and recorded, so no browser starts. cleanup() clears the
 * service faults and the download URL override that a test set. ModalAnswerer receives the modal
 * dialogs that runVersionCheck opens and records what they showed.
 */
#include "support/LocalService.h"
#include "support/ModalAnswerer.h"
#include "support/TestFiles.h"
#include "update/StartupVersionCheck.h"
#include "update/UpdateDialog.h"
#include "update/VersionCheck.h"

#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QStandardPaths>
#include <QTimer>
#include <QtTest>

namespace {

// Upper bound for every wait on a download or a result; the QTRY macros return as soon as the
// condition holds.
constexpr int downloadBoundMs = 30000;
// Label text the dialog shows after a download that failed or was refused; the tests compare it
// exactly.
const QString failureText = QStringLiteral("本次更新失败,请重新尝试更新");
// version.ini content that VersionCheck::installation classifies as Intact (see the "this build"
// row in tst_versioncheck), so the start-up check goes on to ask for the version list.
const QString installedVersionIni = QStringLiteral("VERSION=VjQuMS4yLjIwMTcxMTI4\n");

// Accepts the offer and, when the download is refused, goes on to the web site, as a user would.
void acceptUpdate(QWidget *dialog)
{
    // The first click starts the download, just like a user accepting the offer.
    auto *button = dialog->findChild<QPushButton *>(QStringLiteral("addBtn"));
    button->click();
    // The timer is parented to the dialog, so it goes away with it. Every 10 ms it checks the
    // downloadPage property and clicks again once the dialog has turned the button into the
    // web-site link.
    auto *refusalWatch = new QTimer(dialog);
    QObject::connect(refusalWatch, &QTimer::timeout, button, [button] {
        if (button->property("downloadPage").toBool())
            button->click();
    });
    refusalWatch->start(10);
}

} // namespace

// The update dialog and the start-up check against the local service over real HTTP. The installer
// is the service's stand-in script, which appends to installer-ran.txt in the working directory.
class TestUpdateDialog : public QObject {
    Q_OBJECT

public slots:
    // Registered by name as the http and https handler in initTestCase, so it must stay a slot.
    void openUrl(const QUrl &url) { openedUrls.append(url); }

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void layoutAndTexts();
    void verifiedInstallerStarts();
    void refusedInstallerNeverStarts_data();
    void refusedInstallerNeverStarts();
    void cancelRemovesPartialFile();
    void failedDownloadCanBeRetried();
    void brokenInstallation_data();
    void brokenInstallation();
    void startUpAnswers_data();
    void startUpAnswers();
    void startUpWithAnnouncedUpdate_data();
    void startUpWithAnnouncedUpdate();

private:
    // Builds a parentless dialog that expects the given digest and shows it; the caller owns it,
    // and it is destroyed when the test returns.
    std::unique_ptr<UpdateDialog> newDialog(const QString &sha256);
    // SHA-256 of the file the service serves, which is the digest a correct download must match.
    QString publishedDigest() const;
    // Replaces the service's getVersions answer with versionList until cleanup() resets the
    // faults.
    void announce(const QByteArray &versionList);
    QLabel *label(UpdateDialog &dialog) const;
    QPushButton *button(UpdateDialog &dialog) const;
    // Every directory and file the downloads left in the temporary directory.
    QStringList downloads() const;
    // True once the installer script has written its marker file in this test's work directory.
    bool installerRan() const;

    // Shared by all tests; only its faults change between them.
    std::unique_ptr<LocalService> service;
    // The system's temporary directory, before the tests point TMPDIR elsewhere.
    const QString scratch = QDir::tempPath();
    // Both directories are replaced in init(), which deletes the previous test's ones.
    std::unique_ptr<QTemporaryDir> work;
    std::unique_ptr<QTemporaryDir> temp;
    // Cleared in init(), so every comparison sees only the current test's URLs.
    QList<QUrl> openedUrls;
};

void TestUpdateDialog::initTestCase()
{
    service = std::make_unique<LocalService>();
    QVERIFY(service->isRunning());
    // With these handlers, a "go to the web site" click shows up in openedUrls instead of opening
    // a browser.
    QDesktopServices::setUrlHandler(QStringLiteral("http"), this, "openUrl");
    QDesktopServices::setUrlHandler(QStringLiteral("https"), this, "openUrl");
}

void TestUpdateDialog::cleanupTestCase()
{
    // Unregistered here so the handlers do not outlive this object.
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
}

void TestUpdateDialog::init()
{
    // Both directories are created under scratch, the temp path captured before TMPDIR changes.
    // This keeps a test from creating its directories inside the previous test's temp directory.
    work = std::make_unique<QTemporaryDir>(scratch + QStringLiteral("/work-XXXXXX"));
    temp = std::make_unique<QTemporaryDir>(scratch + QStringLiteral("/temp-XXXXXX"));
    // The installer writes its marker relative to the working directory, and installerRan() looks
    // for it in work.
    QVERIFY(QDir::setCurrent(work->path()));
    // The dialog downloads into the user's temporary directory; here it is a private one.
    qputenv("TMPDIR", temp->path().toLocal8Bit());
    // If Qt ignored TMPDIR, downloads() would search the wrong directory and its emptiness checks
    // would pass without meaning anything.
    QCOMPARE(QStandardPaths::standardLocations(QStandardPaths::TempLocation).value(0), temp->path());
    openedUrls.clear();
}

void TestUpdateDialog::cleanup()
{
    qunsetenv("TAVIX_DOWNLOAD_URL");
    service->resetFaults();
}

std::unique_ptr<UpdateDialog> TestUpdateDialog::newDialog(const QString &sha256)
{
    auto dialog = std::make_unique<UpdateDialog>(nullptr, sha256);
    dialog->show();
    return dialog;
}

QString TestUpdateDialog::publishedDigest() const
{
    return sha256Of(service->dataDir() + QStringLiteral("/soft/TavixUploadClientSetup.run"));
}

void TestUpdateDialog::announce(const QByteArray &versionList)
{
    service->setFault(QStringLiteral("getVersions"), QStringLiteral("answer"), 1, 0, QString::fromUtf8(versionList));
}

QLabel *TestUpdateDialog::label(UpdateDialog &dialog) const
{
    return dialog.findChild<QLabel *>(QStringLiteral("updateLbl"));
}

QPushButton *TestUpdateDialog::button(UpdateDialog &dialog) const
{
    return dialog.findChild<QPushButton *>(QStringLiteral("addBtn"));
}

QStringList TestUpdateDialog::downloads() const
{
    QStringList found;
    // Recursive and including hidden entries, so a download directory and every file inside it are
    // both listed.
    QDirIterator it(temp->path(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(it.next());
    // A second local service keeps its data in the same temporary directory.
    return found.filter(QStringLiteral("/TavixUploadClient2017-"));
}

bool TestUpdateDialog::installerRan() const
{
    return QFile::exists(work->filePath(QStringLiteral("installer-ran.txt")));
}

void TestUpdateDialog::layoutAndTexts()
{
    // Checks the dialog's fixed initial state; the "update" property being true marks the button
    // as offering the update.
    const auto dialog = newDialog(publishedDigest());
    QCOMPARE(dialog->objectName(), QStringLiteral("UpdateDialog"));
    QCOMPARE(dialog->size(), QSize(340, 260));
    QVERIFY(dialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(label(*dialog)->text(), QStringLiteral("发现新版本\n更新的客户端期待您的体验"));
    QCOMPARE(label(*dialog)->height(), 40);
    QCOMPARE(button(*dialog)->text(), QStringLiteral("立即升级"));
    QCOMPARE(button(*dialog)->property("update").toBool(), true);
    // Only a minimum width is required, so the text can still widen the button.
    QVERIFY(button(*dialog)->width() >= 220);
    QVERIFY(dialog->findChild<QFrame *>(QStringLiteral("updateFrame")));
}

void TestUpdateDialog::verifiedInstallerStarts()
{
    const auto dialog = newDialog(publishedDigest());
    // The switch to cancel mode happens at once on the click, while the result and the installer
    // run come later and are polled.
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    QCOMPARE(button(*dialog)->text(), QStringLiteral("取消更新"));
    QCOMPARE(button(*dialog)->property("update").toBool(), false);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), downloadBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(installerRan(), downloadBoundMs);
    // The label must end at exactly 100%.
    QCOMPARE(label(*dialog)->text(), QStringLiteral("正在下载更新，已完成100%"));
    // What ran is exactly the published installer, under its own name, and nothing partial is left.
    const QStringList left = downloads();
    // Two entries are expected: the download directory and the installer inside it, both matched
    // by downloads()'s filter, with no .part file left over.
    QCOMPARE(left.size(), 2);
    const QString installer = left.filter(QStringLiteral("TavixUploadClient2017.run")).value(0);
    QVERIFY(installer.endsWith(QStringLiteral("/TavixUploadClient2017.run")));
    QCOMPARE(sha256Of(installer), publishedDigest());
    // The owner-execute bit must be set, or the installer could not be launched.
    QVERIFY(QFileInfo(installer).permissions().testFlag(QFileDevice::ExeOwner));
}

void TestUpdateDialog::refusedInstallerNeverStarts_data()
{
    QTest::addColumn<QString>("fault");
    QTest::addColumn<bool>("digestPublished");
    QTest::addColumn<QString>("downloadUrl");
    // Three refusals: the service alters the bytes so the digest mismatches, no digest is expected
    // at all, or the download URL uses plain http to a non-loopback host, which isTrustedSource
    // rejects.
    QTest::newRow("mismatching digest") << QStringLiteral("tampered") << true << QString();
    QTest::newRow("no digest") << QString() << false << QString();
    QTest::newRow("installer without TLS") << QString() << true << QStringLiteral("http://download.tavix.cn");
}

void TestUpdateDialog::refusedInstallerNeverStarts()
{
    QFETCH(QString, fault);
    QFETCH(bool, digestPublished);
    QFETCH(QString, downloadUrl);
    if (!fault.isEmpty())
        service->setFault(QStringLiteral("installer"), fault);
    if (!downloadUrl.isEmpty())
        qputenv("TAVIX_DOWNLOAD_URL", downloadUrl.toUtf8());
    const auto dialog = newDialog(digestPublished ? publishedDigest() : QString());
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    // A refusal shows the failure text, turns the button into the web-site link and keeps the
    // dialog open.
    QTRY_COMPARE_WITH_TIMEOUT(label(*dialog)->text(), failureText, downloadBoundMs);
    QCOMPARE(button(*dialog)->text(), QStringLiteral("前往官网下载"));
    QVERIFY(dialog->isVisible());
    // The refused bytes are not left behind, not even as a partial file.
    QVERIFY(downloads().isEmpty());
    QVERIFY(!installerRan());

    // The second click opens the service's /download/ page and closes the dialog as Rejected.
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(service->baseUrl() + QStringLiteral("/download/"))});
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    QVERIFY(!installerRan());
}

void TestUpdateDialog::cancelRemovesPartialFile()
{
    // Half of the installer arrives, then the server stays silent until the cancel.
    service->setFault(QStringLiteral("installer"), QStringLiteral("pause"), 1, 60);
    const auto dialog = newDialog(publishedDigest());
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    const qint64 size = QFileInfo(service->dataDir() + QStringLiteral("/soft/TavixUploadClientSetup.run")).size();
    // The expected text uses downloadPercent, so its truncation matches the dialog's. For example,
    // a 1001-byte file gives half = 500, which shows 49%.
    const QString halfway = QStringLiteral("正在下载更新，已完成%1%").arg(VersionCheck::downloadPercent(size / 2, size));
    QTRY_COMPARE_WITH_TIMEOUT(label(*dialog)->text(), halfway, downloadBoundMs);
    // While the server is paused, exactly one partial file exists.
    QCOMPARE(downloads().filter(QStringLiteral(".part")).size(), 1);

    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());
    QCOMPARE(dialog->result(), int(QDialog::Rejected));
    // An empty list means the cancel removed both the partial file and its directory.
    QVERIFY(downloads().isEmpty());
    QVERIFY(!installerRan());
}

void TestUpdateDialog::failedDownloadCanBeRetried()
{
    // A server error is a failure, not a refusal, so the button goes back to offering the update
    // instead of the web site.
    service->setFault(QStringLiteral("installer"), QStringLiteral("status500"));
    const auto dialog = newDialog(publishedDigest());
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(label(*dialog)->text(), failureText, downloadBoundMs);
    QCOMPARE(button(*dialog)->text(), QStringLiteral("立即升级"));
    QCOMPARE(button(*dialog)->property("update").toBool(), true);
    QVERIFY(downloads().isEmpty());

    // The test expects this second attempt on the same dialog to download and run the installer.
    QTest::mouseClick(button(*dialog), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(dialog->result(), int(QDialog::Accepted), downloadBoundMs);
    QTRY_VERIFY_WITH_TIMEOUT(installerRan(), downloadBoundMs);
}

void TestUpdateDialog::brokenInstallation_data()
{
    QTest::addColumn<QString>("versionIni");
    QTest::addColumn<QString>("message");
    // The "missing" row writes no version.ini. The "plain text" row writes a value that
    // installation() treats as Damaged.
    QTest::newRow("missing") << QString() << QStringLiteral("检测版本失败，缺少文件\r\n无法使用客户端,请到官网重新下载");
    QTest::newRow("plain text") << QStringLiteral("VERSION=V4.1.2.20171128\n")
                                << QStringLiteral("检测版本失败，文件损坏\r\n无法使用客户端,请到官网重新下载");
}

void TestUpdateDialog::brokenInstallation()
{
    QFETCH(QString, versionIni);
    QFETCH(QString, message);
    if (!versionIni.isEmpty())
        writeFile(*work, QStringLiteral("version.ini"), versionIni.toUtf8());
    ModalAnswerer answerer;
    // For a broken installation, the check returns "error", shows exactly one message and opens
    // the download page.
    QCOMPARE(runVersionCheck(nullptr), QStringLiteral("error"));
    QCOMPARE(answerer.messages, QStringList{message});
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(service->baseUrl() + QStringLiteral("/download/"))});
}

void TestUpdateDialog::startUpAnswers_data()
{
    QTest::addColumn<QByteArray>("versionList");
    QTest::addColumn<bool>("offered");
    // Only the same version and an unparsable list avoid the offer. An older version, an empty
    // array and a bare object all still offer the update.
    QTest::newRow("same") << QByteArray("[{\"version\":\"V4.1.2.20171128\"}]") << false;
    QTest::newRow("garbled") << QByteArray("<html>") << false;
    QTest::newRow("older") << QByteArray("[{\"version\":\"V4.0.0.20160101\"}]") << true;
    QTest::newRow("empty array") << QByteArray("[]") << true;
    QTest::newRow("object") << QByteArray("{\"version\":\"V4.1.2.20171128\"}") << true;
}

void TestUpdateDialog::startUpAnswers()
{
    QFETCH(QByteArray, versionList);
    QFETCH(bool, offered);
    writeFile(*work, QStringLiteral("version.ini"), installedVersionIni.toUtf8());
    announce(versionList);
    // The user closes the offer with the title bar's button.
    ModalAnswerer answerer(QStringLiteral("addBtn"), [](QWidget *dialog) {
        QVERIFY(qobject_cast<UpdateDialog *>(dialog));
        dialog->findChild<QPushButton *>(QStringLiteral("closeBtn"))->click();
    });
    // Closing the offer gives "notUpdate" in every row, and no URL is opened.
    QCOMPARE(runVersionCheck(nullptr), QStringLiteral("notUpdate"));
    QCOMPARE(answerer.otherDialogs, offered ? 1 : 0);
    QVERIFY(openedUrls.isEmpty());
}

void TestUpdateDialog::startUpWithAnnouncedUpdate_data()
{
    QTest::addColumn<QStringList>("serviceArguments");
    QTest::addColumn<bool>("verified");
    // A second service started with these arguments; --tamper-installer makes its installer fail
    // verification.
    QTest::newRow("published installer") << QStringList{QStringLiteral("--announce-update")} << true;
    QTest::newRow("tampered installer")
        << QStringList{QStringLiteral("--announce-update"), QStringLiteral("--tamper-installer")} << false;
}

// What `./run --announce-update [--tamper-installer]` shows, from the start-up check on.
void TestUpdateDialog::startUpWithAnnouncedUpdate()
{
    QFETCH(QStringList, serviceArguments);
    QFETCH(bool, verified);
    writeFile(*work, QStringLiteral("version.ini"), installedVersionIni.toUtf8());
    const LocalService announcing(serviceArguments);
    QVERIFY(announcing.isRunning());
    // acceptUpdate accepts the offer and, after a refusal, also follows the web-site link.
    ModalAnswerer answerer(QStringLiteral("addBtn"), acceptUpdate);
    const QString result = runVersionCheck(nullptr);
    qputenv("TAVIX_SERVICE_URL", service->baseUrl().toUtf8());
    // Only a verified installer gives "update". A tampered one gives "notUpdate" after the
    // web-site link opens the announcing service's download page.
    QCOMPARE(result, verified ? QStringLiteral("update") : QStringLiteral("notUpdate"));
    if (verified) {
        QTRY_VERIFY_WITH_TIMEOUT(installerRan(), downloadBoundMs);
        return;
    }
    QCOMPARE(openedUrls, QList<QUrl>{QUrl(announcing.baseUrl() + QStringLiteral("/download/"))});
    // Nothing from the refused download remains in the temporary directory.
    QCOMPARE(downloads(), QStringList());
    QVERIFY(!installerRan());
}

QTEST_MAIN(TestUpdateDialog)
#include "tst_updatedialog.moc"
