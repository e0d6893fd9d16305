/*
 * Checks the bundled Qt resources the client ships with: still images, the multi-size window icon,
 * the busy animation, the Chinese translation and the application style sheet. initTestCase loads
 * the style sheet, applies it to the whole application while capturing Qt's parse warnings, and
 * keeps its text in m_styleSheet. Later slots both search that text and rely on the sheet being
 * active when they polish widgets. The widget checks build a named parent and child through
 * styledWidget, so that selectors naming both can match, then read back the resolved colour and
 * font size.
 */
#include "app/StyleSheet.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFontInfo>
#include <QIcon>
#include <QImage>
#include <QLabel>
#include <QMovie>
#include <QPushButton>
#include <QRegularExpression>
#include <QResource>
#include <QTranslator>
#include <QTreeView>
#include <QtTest>

#include <memory>

namespace {

// Prefix of every image entry in the bundle: an image path is this prefix plus a file name, e.g.
// imageRoot + "noHistory.png".
const QString imageRoot = QStringLiteral(":/res/Resources/");
const QString styleSheetPath = QStringLiteral(":/qss/tavixUploadClient.qss");
const QString translationPath = QStringLiteral(":/qm/qm/qt_zh_CN.qm");

// Names are spelled exactly as the files are named in the bundle; imageDecodes_data makes one data
// row per name.
QStringList stillImages()
{
    return {
        "titlelogo.png", "loginTitle.png",
        "upload-normal.png", "upload-onfoucs.png", "manage-normal.png", "manage-onfoucs.png",
        "search-normal.png", "search-onfoucs.png", "history-normal.png", "history-onfoucs.png",
        "setting-normal.png", "setting-onfoucs.png",
        "btn-close-normal.png", "btn-close-hover.png", "minimun-normal.png", "minimum-hover.png",
        "close-normal.png", "close-hover.png", "close-active.png",
        "icon-arrow-down-white.png",
        "icon-folder-close.png", "icon-folder-open.png", "icon-arrow-down.png", "icon-arrow-right.png",
        "uploadtips.png", "folderNull.png", "noSearch.png", "noHistory.png",
        "icon-videoFile.png", "loadFailure.png", "icon-search.png",
        "check_normal.png", "check_hover.png", "check_active.png",
        "uncheck_normal.png", "uncheck_hover.png", "uncheck_active.png",
        "btn-switch-on.png", "btn-switch-off.png",
    };
}

// Returns an empty array when the resource cannot be opened. Reading bytes rather than a QString
// keeps details such as CR before LF visible.
QByteArray styleSheetBytes()
{
    QFile file(styleSheetPath);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Warnings that Qt prints when it cannot parse the application style sheet.
QStringList &styleWarnings()
{
    // Function-local static, so the message handler, a plain function with no test object, has
    // somewhere to store messages.
    static QStringList warnings;
    return warnings;
}

// Installed only while the style sheet is applied; messages that do not mention "style" are
// dropped, not passed on to the previous handler.
void collectStyleWarnings(QtMsgType, const QMessageLogContext &, const QString &message)
{
    if (message.contains(QLatin1String("style", Qt::CaseInsensitive)))
        styleWarnings().append(message);
}

// Polishing the child resolves the application style sheet onto it. The parent is returned and
// owns the child, so the pointer written to child is valid only while that parent lives. An empty
// parentName leaves the parent unnamed, so only rules that select the child on its own apply.
template <typename W>
std::unique_ptr<QWidget> styledWidget(const QString &parentName, const QString &name, QWidget **child)
{
    auto parent = std::make_unique<QWidget>();
    parent->setObjectName(parentName);
    auto *widget = new W(parent.get());
    widget->setObjectName(name);
    widget->ensurePolished();
    *child = widget;
    return parent;
}

} // namespace

class TestResources : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void imageDecodes_data();
    void imageDecodes();
    void windowIconHasSeveralSizes();
    void busyAnimationHasSeveralFrames();
    void bundlesAreUncompressed_data();
    void bundlesAreUncompressed();
    void translationLoadsAndTranslates();
    void styleSheetIsAsciiWithCrLf();
    void styleSheetNamesTheWidgets_data();
    void styleSheetNamesTheWidgets();
    void styleSheetImagesExist();
    void namedWidgetsGetTheirLook_data();
    void namedWidgetsGetTheirLook();
    void fontFallsBackToInstalledCjkFont();

private:
    QString m_styleSheet;
};

// Must run before the other slots, because namedWidgetsGetTheirLook and
// fontFallsBackToInstalledCjkFont rely on the sheet being applied app-wide. Qt reports parse
// problems when a widget is polished, so a probe label is polished while collectStyleWarnings is
// installed. The previous handler is restored before the collected list is checked for emptiness.
void TestResources::initTestCase()
{
    m_styleSheet = loadStyleSheet();
    QVERIFY(!m_styleSheet.isEmpty());
    const QtMessageHandler previous = qInstallMessageHandler(collectStyleWarnings);
    qApp->setStyleSheet(m_styleSheet);
    QLabel probe;
    probe.ensurePolished();
    qInstallMessageHandler(previous);
    QVERIFY2(styleWarnings().isEmpty(), qPrintable(styleWarnings().join('\n')));
}

void TestResources::imageDecodes_data()
{
    QTest::addColumn<QString>("name");
    for (const QString &name : stillImages())
        QTest::newRow(qPrintable(name)) << name;
}

void TestResources::imageDecodes()
{
    QFETCH(QString, name);
    const QImage image(imageRoot + name);
    QVERIFY(!image.isNull());
    // Size bounds, ends included: width 10 to 300 and height 8 to 150 pixels.
    QVERIFY(image.width() >= 10 && image.width() <= 300);
    QVERIFY(image.height() >= 8 && image.height() <= 150);
}

void TestResources::windowIconHasSeveralSizes()
{
    const QString path = imageRoot + QStringLiteral("TAVIX-Desktop.ico");
    QVERIFY(!QImage(path).isNull());
    const QIcon icon(path);
    // Read as an icon, the file must offer more than one size, including at least 16x16 and 32x32.
    QVERIFY(icon.availableSizes().size() > 1);
    QVERIFY(icon.availableSizes().contains(QSize(16, 16)));
    QVERIFY(icon.availableSizes().contains(QSize(32, 32)));
}

void TestResources::busyAnimationHasSeveralFrames()
{
    QMovie movie(imageRoot + QStringLiteral("loading.gif"));
    QVERIFY(movie.isValid());
    QVERIFY(movie.frameCount() > 1);
    // Steps through every frame once; a frame that fails to advance or decodes to null fails the
    // test.
    for (int frame = 0; frame < movie.frameCount(); ++frame) {
        QVERIFY(movie.jumpToNextFrame());
        QVERIFY(!movie.currentImage().isNull());
    }
}

void TestResources::bundlesAreUncompressed_data()
{
    QTest::addColumn<QString>("path");
    QTest::newRow("image") << imageRoot + QStringLiteral("noHistory.png");
    QTest::newRow("style sheet") << styleSheetPath;
    QTest::newRow("translation") << translationPath;
}

void TestResources::bundlesAreUncompressed()
{
    QFETCH(QString, path);
    const QResource resource(path);
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);
}

void TestResources::translationLoadsAndTranslates()
{
    QTranslator translator;
    QVERIFY(translator.load(translationPath));
    QCOMPARE(translator.translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
}

// Every line feed must be the second half of a CRLF pair, so the "\n" count equals the "\r\n"
// count, and the file must end with one. No byte may be 0x80 or above.
void TestResources::styleSheetIsAsciiWithCrLf()
{
    const QByteArray bytes = styleSheetBytes();
    QVERIFY(bytes.endsWith("\r\n"));
    QCOMPARE(bytes.count('\n'), bytes.count("\r\n"));
    for (const char c : bytes)
        QVERIFY2(static_cast<unsigned char>(c) < 0x80, "the style sheet is read as Latin-1");
}

void TestResources::styleSheetNamesTheWidgets_data()
{
    QTest::addColumn<QString>("selector");
    const QStringList selectors = {
        "#titleWidget", "#leftWidget", "#leftListWidget", "#TavixLogin", "#customTitle",
        "#loginBtn", "#uploadVideoBtn", "#addBtn", "#clearListBtn", "#clearHistoryBtn", "#cancelBtn",
        "#searchBtn", "#allStartBtn", "#registerBtn", "#tavixNetAdressBtn", "#reviewCodeBtnM",
        "#uploadListWidget", "#managerListWidget", "#searchListWidget", "#historyListWidget",
        "#uploadTreeView", "#managerTreeView",
        "#uploadLblWidget", "#manageLblWidget", "#searchLblWidget", "#historyLblWidget",
        "#AddCataDialog", "#MessageInfo", "#shutDownDialog", "#UpdateDialog", "#CopyCodeDialog",
        "#cataFrame", "#messageFrame", "#shutDownFrame", "#updateFrame", "#copyFrame",
        "#accountMenu", "#tipsFrame", "#tipsLbl", "#rememberPwdCBox", "#lupingCB",
        "#UploadWidget", "#deleteBtn", "QComboBox::drop-down", "QScrollBar::handle:vertical",
        "\"Microsoft YaHei\", \"Noto Sans CJK SC\"",
    };
    for (const QString &selector : selectors)
        QTest::newRow(qPrintable(selector)) << selector;
}

// Plain substring check, so each selector or font-family list only has to appear somewhere in the
// sheet text.
void TestResources::styleSheetNamesTheWidgets()
{
    QFETCH(QString, selector);
    QVERIFY(m_styleSheet.contains(selector));
}

void TestResources::styleSheetImagesExist()
{
    // Each url(...) argument is used as written, up to the first closing parenthesis, and must
    // load as an image. The counter rises once per match, so more than 20 references must exist.
    const QRegularExpression url(QStringLiteral("url\\(([^)]*)\\)"));
    int images = 0;
    for (auto it = url.globalMatch(m_styleSheet); it.hasNext(); ++images) {
        const QString path = it.next().captured(1);
        QVERIFY2(!QImage(path).isNull(), qPrintable(path));
    }
    QVERIFY(images > 20);
}

void TestResources::namedWidgetsGetTheirLook_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("colour");
    QTest::addColumn<int>("pixelSize");
    // A parent name means only rules requiring that ancestor apply. For example, accountNameLabel
    // under titleWidget comes out white at 14 px, while tipsLabel, which no rule selects by name,
    // gets the generic label look.
    QTest::newRow("login error text") << "label" << "" << "tipsLbl" << "#f1453d" << 12;
    QTest::newRow("misspelt name: generic label") << "label" << "" << "tipsLabel" << "#2c2f33" << 12;
    QTest::newRow("account text in the title bar") << "label" << "titleWidget" << "accountNameLabel" << "#ffffff" << 14;
    QTest::newRow("upload row label") << "label" << "UploadWidget" << "fileNameLbl" << "#546e7a" << 12;
    QTest::newRow("primary button") << "button" << "" << "loginBtn" << "#ffffff" << 14;
    QTest::newRow("secondary button") << "button" << "" << "clearListBtn" << "#2b3940" << 14;
    QTest::newRow("start-all button") << "button" << "" << "allStartBtn" << "#26a0f5" << 14;
    QTest::newRow("link button") << "button" << "" << "uAddCataBtn" << "#2196f3" << 14;
    QTest::newRow("upload row delete") << "button" << "UploadWidget" << "deleteBtn" << "#f1453d" << 12;
    QTest::newRow("category tree") << "tree" << "" << "uploadTreeView" << "#2b3940" << 14;
    QTest::newRow("combo box") << "combo" << "" << "ParallelTaskNumCB" << "#5f7958" << 14;
}

// Any kind other than label, button or tree builds a combo box. The colour is compared as
// QColor::name(), lowercase #rrggbb. The font is compared by pixel size, which is -1 when a rule
// sets a point size instead. parent stays in scope until the checks end, keeping widget alive.
void TestResources::namedWidgetsGetTheirLook()
{
    QFETCH(QString, kind);
    QFETCH(QString, parentName);
    QFETCH(QString, name);
    QFETCH(QString, colour);
    QFETCH(int, pixelSize);
    QWidget *widget = nullptr;
    std::unique_ptr<QWidget> parent;
    if (kind == QLatin1String("label"))
        parent = styledWidget<QLabel>(parentName, name, &widget);
    else if (kind == QLatin1String("button"))
        parent = styledWidget<QPushButton>(parentName, name, &widget);
    else if (kind == QLatin1String("tree"))
        parent = styledWidget<QTreeView>(parentName, name, &widget);
    else
        parent = styledWidget<QComboBox>(parentName, name, &widget);
    QCOMPARE(widget->palette().color(widget->foregroundRole()).name(), colour);
    QCOMPARE(widget->font().pixelSize(), pixelSize);
}

void TestResources::fontFallsBackToInstalledCjkFont()
{
    QLabel label(QStringLiteral("塔维克斯上传客户端"));
    label.ensurePolished();
    // QFontInfo gives the family actually resolved for the polished label, so this passes only if
    // one of the two families listed in the sheet is installed.
    const QString family = QFontInfo(label.font()).family();
    QVERIFY2(family == QLatin1String("Microsoft YaHei") || family == QLatin1String("Noto Sans CJK SC"),
             qPrintable(family));
}

QTEST_MAIN(TestResources)
#include "tst_resources.moc"
