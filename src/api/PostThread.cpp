/*
 * Runs one POST without a body on the worker thread, stoppable through stopRequested, and emits
 * whether status 200 came, with the body.
 */
#include "api/PostThread.h"

#include "api/Curl.h"

PostThread::PostThread(const QString &url) : StoppableWorker(nullptr), url(url) {}

void PostThread::run()
{
    HttpAnswer answer;
    CurlHandle curl;
    if (curl) {
        abortWhenCancelled(curl.get(), &stopRequested);
        answer = postWithoutBody(curl.get(), url);
    }
    emit Result(answer.transferred && answer.status == 200, answer.body);
}
