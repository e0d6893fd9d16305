/*
 * Tests how one account's settings survive a round trip. SettingsStore reads and writes a
 * Base64-encoded JSON file holding four values. SettingsPage binds those values to the form
 * widgets, emits change signals, and writes the file only when save() is called. SettingsForm
 * builds the widgets the page needs inside one window, and init gives each test a fresh temporary
 * directory, so settingsInfo.json starts absent. The last tests drive shutDownDialog's countdown,
 * either tick by tick through timeoutSlot or through exec with a fast timer and queued button
 * clicks.
 */
#include "settings/SettingsPage.h"
#include "settings/SettingsStore.h"
#include "settings/shutDownDialog.h"
#include "support/TestFiles.h"

#include <QCheckBox>
#include <QComboBox>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QtTest>

// Lets AppSettings be a QTest data column and be read with QFETCH.
Q_DECLARE_METATYPE(AppSettings)

namespace {

// A missing file, or content that does not decode to JSON, leaves autoStart on. A parsed document
// that lacks a valid value for a key gives false for the flags. parallelTask defaults to 2 in both
// cases.
const AppSettings missingFileDefaults{2, false, true, false};
const AppSettings emptyObjectDefaults{2, false, false, false};

// Encodes an object the way the store keeps it on disk: indented JSON, then Base64.
QByteArray settingsFile(const QJsonObject &object)
{
    return QJsonDocument(object).toJson().toBase64();
}

// Matched exactly against the dialog's label text.
QString countdownText(int seconds)
{
    return QStringLiteral("所有任务传输完成，即将自动关机\n如不取消将在%1秒后关机").arg(seconds);
}

// The settings widgets of one account's page, as the main window has them.
struct SettingsForm {
    // Declared first so it is built before the widgets below, which take it as parent and are
    // deleted with it.
    QWidget window;
    QComboBox *parallelTask = new QComboBox(&window);
    QCheckBox *luping = new QCheckBox(&window);
    QCheckBox *autoStart = new QCheckBox(&window);
    QCheckBox *autoShutDown = new QCheckBox(&window);
    QPushButton *tipText = new QPushButton(&window);
    QPushButton *tipButton = new QPushButton(&window);
    QListWidget *navigation = new QListWidget(&window);
    QStackedWidget *pages = new QStackedWidget(&window);

    SettingsForm()
    {
        // Five navigation rows and five pages, so index 4, which the tip button selects, exists.
        for (int page = 0; page < 5; ++page) {
            new QListWidgetItem(QString::number(page), navigation);
            pages->addWidget(new QWidget(pages));
        }
    }
    // Brace order must follow SettingsPageWidgets' member order. The pointers are valid only while
    // this form lives.
    SettingsPageWidgets widgets() const
    {
        return {parallelTask, luping, autoStart, autoShutDown, tipText, tipButton, navigation, pages};
    }
};

} // namespace

class TestSettings : public QObject {
    Q_OBJECT

private slots:
    void init();
    void load_data();
    void load();
    void saveWritesTheFourValues();
    void pageShowsTheLoadedValues_data();
    void pageShowsTheLoadedValues();
    void eachChangeIsKeptByTheNextSave_data();
    void eachChangeIsKeptByTheNextSave();
    void tipButtonOpensTheSettingsPage();
    void accountsKeepTheirOwnSettings();
    void countdownTicksToZero();
    void countdownEndsByItself();
    void countdownButtons_data();
    void countdownButtons();

private:
    QString settingsPath() const { return dir->filePath(QStringLiteral("settingsInfo.json")); }

    // Recreated by init before every test function and data row, so each starts with an empty
    // directory.
    std::unique_ptr<QTemporaryDir> dir;
};

void TestSettings::init()
{
    dir = std::make_unique<QTemporaryDir>();
}

// Content that is not Base64 of a JSON document gives the missing-file defaults. A document that
// is not an object, or that holds values of the wrong type, gives the empty-object defaults.
// parallelTask is clamped and truncated: 7 gives 5, -3 gives 1 and 3.9 gives 3, while 0 and the
// string "3" keep the default 2.
void TestSettings::load_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AppSettings>("expected");
    const QByteArray all = settingsFile({{"parallelTask", 4}, {"luping", true}, {"autoStart", true}, {"autoShutDown", true}});
    QTest::newRow("all four values") << all << AppSettings{4, true, true, true};
    QTest::newRow("empty file") << QByteArray() << missingFileDefaults;
    QTest::newRow("plain JSON without Base64") << QByteArray::fromBase64(all) << missingFileDefaults;
    QTest::newRow("garbled Base64") << QByteArray("eyJsdXBpbmciOnRy*!") << missingFileDefaults;
    QTest::newRow("Base64 of cut JSON") << QByteArray::fromBase64(all).left(20).toBase64() << missingFileDefaults;
    QTest::newRow("empty object") << settingsFile({}) << emptyObjectDefaults;
    QTest::newRow("array instead of the object") << QJsonDocument(QJsonArray{1, 2}).toJson().toBase64()
                                                 << emptyObjectDefaults;
    QTest::newRow("flags that are not booleans") << settingsFile({{"luping", "true"}, {"autoStart", 1}})
                                                 << emptyObjectDefaults;
    QTest::newRow("parallelTask 0") << settingsFile({{"parallelTask", 0}}) << emptyObjectDefaults;
    QTest::newRow("parallelTask not a number") << settingsFile({{"parallelTask", "3"}}) << emptyObjectDefaults;
    QTest::newRow("parallelTask 7") << settingsFile({{"parallelTask", 7}}) << AppSettings{5, false, false, false};
    QTest::newRow("parallelTask -3") << settingsFile({{"parallelTask", -3}}) << AppSettings{1, false, false, false};
    QTest::newRow("parallelTask 3.9") << settingsFile({{"parallelTask", 3.9}}) << AppSettings{3, false, false, false};
}

void TestSettings::load()
{
    QFETCH(QByteArray, content);
    QFETCH(AppSettings, expected);
    // A path with no file at all must give the missing-file defaults before the row's content is
    // written.
    QCOMPARE(SettingsStore::load(dir->filePath(QStringLiteral("missing.json"))), missingFileDefaults);
    writeFile(*dir, QStringLiteral("settingsInfo.json"), content);
    QCOMPARE(SettingsStore::load(settingsPath()), expected);
}

// The file must hold exactly the four keys, with parallelTask as a JSON number, and read back
// equal. Saving into a directory that does not exist returns false rather than creating it.
void TestSettings::saveWritesTheFourValues()
{
    const AppSettings settings{3, true, false, true};
    QVERIFY(SettingsStore::save(settingsPath(), settings));
    QCOMPARE(SettingsStore::load(settingsPath()), settings);
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QJsonObject object = QJsonDocument::fromJson(QByteArray::fromBase64(file.readAll())).object();
    QCOMPARE(object, (QJsonObject{{"parallelTask", 3}, {"luping", true}, {"autoStart", false}, {"autoShutDown", true}}));
    QVERIFY(object.value(QStringLiteral("parallelTask")).isDouble());
    QVERIFY(!SettingsStore::save(dir->filePath(QStringLiteral("no/such/dir/settingsInfo.json")), settings));
}

void TestSettings::pageShowsTheLoadedValues_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<AppSettings>("expected");
    QTest::addColumn<QString>("tip");
    QTest::newRow("first start of an account") << QByteArray() << missingFileDefaults
                                               << QStringLiteral("未开启“视频课件优化处理”功能，");
    QTest::newRow("saved values") << settingsFile({{"parallelTask", 1}, {"luping", true}, {"autoShutDown", true}})
                                  << AppSettings{1, true, false, true} << QStringLiteral("已开启“视频课件优化处理”功能，");
}

// The spies are attached before load(), so they see load emit each signal once with the loaded
// value. The tip text follows luping. The combo box holds five entries, and the selected entry's
// text is the task count.
void TestSettings::pageShowsTheLoadedValues()
{
    QFETCH(QByteArray, content);
    QFETCH(AppSettings, expected);
    QFETCH(QString, tip);
    if (!content.isEmpty())
        writeFile(*dir, QStringLiteral("settingsInfo.json"), content);
    SettingsForm form;
    SettingsPage page(form.widgets(), settingsPath(), nullptr);
    QSignalSpy maxLinks(&page, &SettingsPage::maxLinksChanged);
    QSignalSpy autoStart(&page, &SettingsPage::autoStartChanged);
    QSignalSpy luping(&page, &SettingsPage::lupingChanged);
    page.load();

    QCOMPARE(page.settings(), expected);
    QCOMPARE(form.parallelTask->count(), 5);
    QCOMPARE(form.parallelTask->currentText(), QString::number(expected.parallelTask));
    QCOMPARE(form.luping->isChecked(), expected.luping);
    QCOMPARE(form.autoStart->isChecked(), expected.autoStart);
    QCOMPARE(form.autoShutDown->isChecked(), expected.autoShutDown);
    QCOMPARE(form.tipText->text(), tip);
    QCOMPARE(maxLinks, QList<QList<QVariant>>{{expected.parallelTask}});
    QCOMPARE(autoStart, QList<QList<QVariant>>{{expected.autoStart}});
    QCOMPARE(luping, QList<QList<QVariant>>{{expected.luping}});
}

void TestSettings::eachChangeIsKeptByTheNextSave_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<AppSettings>("expected");
    QTest::newRow("parallel uploads") << QStringLiteral("parallelTask") << AppSettings{5, false, true, false};
    QTest::newRow("luping") << QStringLiteral("luping") << AppSettings{2, true, true, false};
    QTest::newRow("automatic start") << QStringLiteral("autoStart") << AppSettings{2, false, false, false};
    QTest::newRow("automatic shutdown") << QStringLiteral("autoShutDown") << AppSettings{2, false, true, true};
}

// Starts from the missing-file defaults {2, false, true, false} and changes one control. Index 4
// selects 5 tasks, and each click toggles one flag, so autoStart goes from true to false. The
// change shows in settings() at once, but the file exists only after save(). Only the signal tied
// to the changed control fires; autoShutDown has none of the spied signals.
void TestSettings::eachChangeIsKeptByTheNextSave()
{
    QFETCH(QString, control);
    QFETCH(AppSettings, expected);
    SettingsForm form;
    SettingsPage page(form.widgets(), settingsPath(), nullptr);
    page.load();
    QSignalSpy maxLinks(&page, &SettingsPage::maxLinksChanged);
    QSignalSpy autoStart(&page, &SettingsPage::autoStartChanged);
    QSignalSpy luping(&page, &SettingsPage::lupingChanged);
    const QMap<QString, QAbstractButton *> boxes{
        {QStringLiteral("luping"), form.luping}, {QStringLiteral("autoStart"), form.autoStart},
        {QStringLiteral("autoShutDown"), form.autoShutDown}};
    if (control == QLatin1String("parallelTask"))
        form.parallelTask->setCurrentIndex(4);
    else
        boxes.value(control)->click();

    QCOMPARE(page.settings(), expected);
    QVERIFY(!QFile::exists(settingsPath()));
    page.save();
    QCOMPARE(SettingsStore::load(settingsPath()), expected);
    QCOMPARE(maxLinks.count(), control == QLatin1String("parallelTask") ? 1 : 0);
    QCOMPARE(autoStart.count(), control == QLatin1String("autoStart") ? 1 : 0);
    QCOMPARE(luping.count(), control == QLatin1String("luping") ? 1 : 0);
    if (!luping.isEmpty())
        QCOMPARE(form.tipText->text(), QStringLiteral("已开启“视频课件优化处理”功能，"));
}

void TestSettings::tipButtonOpensTheSettingsPage()
{
    SettingsForm form;
    SettingsPage page(form.widgets(), settingsPath(), nullptr);
    // The tip button moves both the stacked pages and the navigation list to row 4.
    form.tipButton->click();
    QCOMPARE(form.pages->currentIndex(), 4);
    QCOMPARE(form.navigation->currentRow(), 4);
}

// From the defaults, clicking luping and choosing index 2 leaves the first account at {3, true,
// true, false}. The second page, on its own path, must neither inherit those values nor overwrite
// them when it saves.
void TestSettings::accountsKeepTheirOwnSettings()
{
    const QString firstPath = dir->filePath(QStringLiteral("first/settingsInfo.json"));
    const QString secondPath = dir->filePath(QStringLiteral("second/settingsInfo.json"));
    QVERIFY(QDir(dir->path()).mkpath(QStringLiteral("first")) && QDir(dir->path()).mkpath(QStringLiteral("second")));
    {
        // This form and the first page are destroyed at the end of the block, before the second
        // form is built.
        SettingsForm form;
        SettingsPage first(form.widgets(), firstPath, nullptr);
        first.load();
        form.luping->click();
        form.parallelTask->setCurrentIndex(2);
        first.save();
    }
    SettingsForm form;
    SettingsPage second(form.widgets(), secondPath, nullptr);
    second.load();
    QCOMPARE(second.settings(), missingFileDefaults);
    second.save();
    QCOMPARE(SettingsStore::load(firstPath), (AppSettings{3, true, true, false}));
}

void TestSettings::countdownTicksToZero()
{
    // One "second" lasts an hour here: the test drives every tick itself.
    shutDownDialog dialog(nullptr, std::chrono::hours(1));
    QCOMPARE(dialog.objectName(), QStringLiteral("shutDownDialog"));
    QCOMPARE(dialog.size(), QSize(340, 240));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    dialog.show();
    auto *message = dialog.findChild<QLabel *>(QStringLiteral("shutDownLbl"));
    // The label shows 60 seconds once the dialog is shown. Each timeoutSlot call takes one second
    // off, and the dialog stays visible down to 1.
    QCOMPARE(message->text(), countdownText(60));
    for (int remaining = 59; remaining >= 1; --remaining) {
        QVERIFY(QMetaObject::invokeMethod(&dialog, "timeoutSlot"));
        QCOMPARE(message->text(), countdownText(remaining));
        QVERIFY(dialog.isVisible());
    }
    // The sixtieth tick accepts the dialog, hides it and stops its timer.
    QVERIFY(QMetaObject::invokeMethod(&dialog, "timeoutSlot"));
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.findChild<QTimer *>()->isActive());
}

void TestSettings::countdownEndsByItself()
{
    // With 1 ms ticks, exec returns on its own once the count reaches zero, and the last text
    // shown is the 0-second message.
    shutDownDialog dialog(nullptr, std::chrono::milliseconds(1));
    QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    QCOMPARE(dialog.findChild<QLabel *>(QStringLiteral("shutDownLbl"))->text(), countdownText(0));
}

void TestSettings::countdownButtons_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("result");
    QTest::newRow("shut down now") << QStringLiteral("addBtn") << QStringLiteral("立即关机") << int(QDialog::Accepted);
    QTest::newRow("cancel") << QStringLiteral("cancelBtn") << QStringLiteral("取消") << int(QDialog::Rejected);
    // The title-bar close button has no text to compare, and its timer state is not checked below.
    QTest::newRow("title bar closed") << QStringLiteral("closeBtn") << QString() << int(QDialog::Rejected);
}

void TestSettings::countdownButtons()
{
    QFETCH(QString, button);
    QFETCH(QString, text);
    QFETCH(int, result);
    shutDownDialog dialog(nullptr);
    auto *pressed = dialog.findChild<QPushButton *>(button);
    QVERIFY(pressed);
    if (!text.isEmpty())
        QCOMPARE(pressed->text(), text);
    // Queued with zero delay so the click runs inside exec's event loop; a direct click would
    // happen before the dialog runs.
    QTimer::singleShot(0, pressed, &QPushButton::click);
    QCOMPARE(dialog.exec(), result);
    const QString shown = dialog.findChild<QLabel *>(QStringLiteral("shutDownLbl"))->text();
    // The countdown message is still present after the dialog closes.
    QVERIFY(shown.startsWith(QStringLiteral("所有任务传输完成")));
    if (button != QLatin1String("closeBtn"))
        QVERIFY(!dialog.findChild<QTimer *>()->isActive());
}

QTEST_MAIN(TestSettings)
#include "tst_settings.moc"
