// The service's login answer and the category answer that checks the account's rights.
#include "ScratchFile.h"
#include "account/LoginAnswer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString answer = QString::fromUtf8(bytesOf(data, size));
    if (LoginAnswer::isAccepted(answer)) {
        if (const std::optional<QJsonObject> login = LoginAnswer::loginData(answer)) {
            LoginAnswer::isSpaceLow(*login);
            LoginAnswer::accountFromLoginData(*login, QStringLiteral("fuzz@example.com"));
        }
    } else {
        LoginAnswer::refusalText(answer);
    }
    LoginAnswer::checkCategoryAnswer(answer);
    return 0;
}
