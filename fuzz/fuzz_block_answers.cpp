// The block transport's "mkblk" and "mkfile" answers.
#include "ScratchFile.h"
#include "upload/transport/BlockAnswers.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray body = bytesOf(data, size);
    BlockAnswers::blockContext(body);
    BlockAnswers::madeFile(body);
    return 0;
}
