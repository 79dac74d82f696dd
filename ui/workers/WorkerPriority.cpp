#include "WorkerPriority.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace velkon
{

void lowerWorkerPriority()
{
    // Per thread on Linux: the thread's own ID, not the process's.
    setpriority (PRIO_PROCESS, (id_t) syscall (SYS_gettid), 10);
}

} // namespace velkon
