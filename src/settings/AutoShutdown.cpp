#include "settings/AutoShutdown.h"

#include "platform/PowerOff.h"
#include "settings/SettingsPage.h"
#include "settings/shutDownDialog.h"

#include <QDebug>

AutoShutdown::AutoShutdown(const SettingsPage &settings, QWidget *dialogParent, std::function<void()> saveAll)
    : QObject(dialogParent), settings(settings), dialogParent(dialogParent), saveAll(std::move(saveAll))
{
}

void AutoShutdown::offerShutdown()
{
    if (!settings.settings().autoShutDown)
        return;
    shutDownDialog countdown(dialogParent);
    if (countdown.exec() != QDialog::Accepted)
        return;
    // Nothing of this session may be lost with the power: the files go to disk before the command starts.
    saveAll();
    qDebug() << "offerShutdown -- files saved, powering off";
    startPowerOff();
}
