/*
 * Builds the signed addCata request from the typed name and the parent and sends it through a
 * PostThread owned by addRequest. The answer either emits Result() and closes the dialog or shows
 * a message in the tips label. The add button stays disabled from the click until the result slot
 * runs, so at most one worker runs, as WorkerOwner::start requires.
 */
#include "category/AddCataDialog.h"

#include "ui_AddCataDialog.h"

#include "api/Clock.h"
#include "api/PostThread.h"
#include "api/RequestSignature.h"
#include "api/ServiceConfig.h"
#include "ui/CustomTitle.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace {

const QString success = QStringLiteral("success");

QString addCataUrl(const QString &userId, const QString &secretKey, const QString &name, const QString &parentId)
{
    const QString ptime = QString::number(Clock::currentPtime());
    // The signature covers the name as typed; only the URL carries it escaped.
    const QString sign = requestSignature({{QStringLiteral("cataname"), name},
                                           {QStringLiteral("parentid"), parentId},
                                           {QStringLiteral("ptime"), ptime}},
                                          secretKey);
    // The query lists cataname, parentid and ptime in the same name order as the signature, with
    // only the name escaped; "a b" is signed as typed but sent as "a%20b".
    return QStringLiteral("%1?cataname=").arg(ServiceConfig::apiUrl() + QStringLiteral("/v2/video/") + userId +
                                              QStringLiteral("/addCata")) +
           urlEncode(name) + QStringLiteral("&parentid=%1&ptime=%2&sign=%3").arg(parentId, ptime, sign);
}

// Called only after status 200. An unparsable body, a code other than 200, and a message naming
// ptime each map to their own text; only code 200 yields the success marker.
QString answerMeaning(const QByteArray &body)
{
    QJsonParseError parseError{};
    const QJsonObject answer = QJsonDocument::fromJson(body, &parseError).object();
    if (parseError.error != QJsonParseError::NoError)
        return QStringLiteral("创建目录错误");
    if (answer.value(QLatin1String("code")).toInt() == 200)
        return success;
    if (answer.value(QLatin1String("message")).toString().contains(QLatin1String("ptime")))
        return QStringLiteral("请检查系统时间");
    return QStringLiteral("创建目录失败");
}

} // namespace

AddCataDialog::AddCataDialog(QWidget *parent, const QString &userId, const QString &secretKey,
                             const QString &parentId, const QString &parentName)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      ui(std::make_unique<Ui::AddCataDialog>()), userId(userId), secretKey(secretKey), parentId(parentId)
{
    ui->setupUi(this);
    auto *titleBar = new CustomTitle(this);
    titleBar->setMaximumHeight(46);
    titleBar->setTitleText(QStringLiteral("新建目录"));
    ui->dialogLayout->insertWidget(0, titleBar);
    ui->currentCataCotentLbl->setText(fontMetrics().elidedText(parentName, Qt::ElideRight, 220));
    ui->currentCataCotentLbl->setToolTip(parentName);
    connect(ui->addCataEdit, &QLineEdit::textChanged, this, &AddCataDialog::CheckInputText);
}

AddCataDialog::~AddCataDialog() = default;

// Shows the typed length against 40 as the user types.
void AddCataDialog::CheckInputText(QString text)
{
    ui->currentNumLbl->setText(QStringLiteral("%1/40").arg(text.length()));
}

void AddCataDialog::on_addBtn_clicked()
{
    // The ends are trimmed, so a name of blanks only counts as empty.
    const QString name = ui->addCataEdit->text().trimmed();
    if (name.isEmpty()) {
        ui->tipsLbl->setText(QStringLiteral("您的输入为空"));
        return;
    }
    // One category per click: the answer on the way decides.
    ui->addBtn->setEnabled(false);
    auto *worker = new PostThread(addCataUrl(userId, secretKey, name, parentId));
    connect(worker, &PostThread::Result, addRequest.receiver(),
            [this](bool ok, QByteArray body) { addCataResultSlot(ok, body); });
    addRequest.start(worker);
}

void AddCataDialog::addCataResultSlot(bool ok, QByteArray body)
{
    // Ending first drops the worker's other results and makes the owner idle, so the next click
    // may start a new worker.
    addRequest.end();
    ui->addBtn->setEnabled(true);
    // A failed transfer or a status other than 200 is shown as a network error without reading the
    // body.
    const QString result = ok ? answerMeaning(body) : QStringLiteral("网络错误");
    if (result != success) {
        ui->tipsLbl->setText(result);
        return;
    }
    emit Result();
    close();
}

void AddCataDialog::on_cancelBtn_clicked()
{
    close();
}
