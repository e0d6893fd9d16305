/*
 * Binds one account's settings widgets to an AppSettings value and its file. load() reads the file
 * through SettingsStore, puts the values into the widgets with their signals blocked, then
 * announces each value once. Afterwards each widget's slot updates the value and, except for the
 * shut-down box, emits its signal at once. Only save() writes the file, so a change outlasts the
 * session only when the owner calls it.
 */
#include "settings/SettingsPage.h"

#include "settings/SettingsStore.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QListWidget>
#include <QSignalBlocker>
#include <QStackedWidget>

namespace {

constexpr int settingsPageIndex = 4;

} // namespace

SettingsPage::SettingsPage(const SettingsPageWidgets &widgets, QString filePath, QObject *parent)
    : QObject(parent), widgets(widgets), filePath(std::move(filePath))
{
    // Entry n - 1 stands for n parallel uploads.
    for (int count = minParallelTasks; count <= maxParallelTasks; ++count)
        widgets.parallelTask->addItem(QString::number(count));
    // The combo box is filled before this connection exists, because the first item added becomes
    // current. That change must not reach parallelTaskChosenSlot and overwrite the value with 1.
    connect(widgets.parallelTask, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SettingsPage::parallelTaskChosenSlot);
    connect(widgets.luping, &QAbstractButton::toggled, this, &SettingsPage::lupingToggledSlot);
    connect(widgets.autoStart, &QAbstractButton::toggled, this, &SettingsPage::autoStartToggledSlot);
    connect(widgets.autoShutDown, &QAbstractButton::toggled, this, &SettingsPage::autoShutDownToggledSlot);
    connect(widgets.tipButton, &QAbstractButton::clicked, this, &SettingsPage::settingTipClickedSlot);
}

void SettingsPage::load()
{
    values = SettingsStore::load(filePath);
    showValues();
    emit maxLinksChanged(values.parallelTask);
    emit autoStartChanged(values.autoStart);
    emit lupingChanged(values.luping);
}

void SettingsPage::save() const
{
    SettingsStore::save(filePath, values);
}

void SettingsPage::showValues()
{
    // The values are announced once by load(), not again by every widget that changes.
    const QSignalBlocker blockShutDown(widgets.autoShutDown);
    const QSignalBlocker blockStart(widgets.autoStart);
    const QSignalBlocker blockLuping(widgets.luping);
    const QSignalBlocker blockParallel(widgets.parallelTask);
    widgets.autoShutDown->setChecked(values.autoShutDown);
    widgets.autoStart->setChecked(values.autoStart);
    widgets.luping->setChecked(values.luping);
    // The stored count is already within 1 to 5, so the index is 0 to 4; for example, a count of 3
    // selects index 2.
    widgets.parallelTask->setCurrentIndex(values.parallelTask - minParallelTasks);
    // The luping box's own slot is blocked above, so the tip line is updated here instead.
    showTip();
}

void SettingsPage::showTip()
{
    widgets.tipText->setText(values.luping ? QStringLiteral("已开启“视频课件优化处理”功能，")
                                           : QStringLiteral("未开启“视频课件优化处理”功能，"));
}

// Index 2, the third entry, gives 3 parallel uploads.
void SettingsPage::parallelTaskChosenSlot(int index)
{
    values.parallelTask = index + minParallelTasks;
    emit maxLinksChanged(values.parallelTask);
}

void SettingsPage::lupingToggledSlot(bool checked)
{
    values.luping = checked;
    showTip();
    emit lupingChanged(checked);
}

void SettingsPage::autoStartToggledSlot(bool checked)
{
    values.autoStart = checked;
    emit autoStartChanged(checked);
}

// No signal is emitted here: the shut-down choice is read through settings() when the upload list
// runs empty.
void SettingsPage::autoShutDownToggledSlot(bool checked)
{
    values.autoShutDown = checked;
}

void SettingsPage::settingTipClickedSlot()
{
    // Both the page stack and the navigation row are set, so the list's highlight matches the
    // settings page shown.
    widgets.pages->setCurrentIndex(settingsPageIndex);
    widgets.navigation->setCurrentRow(settingsPageIndex);
}
