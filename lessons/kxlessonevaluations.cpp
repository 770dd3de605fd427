#include "lessons/kxlessonevaluations.h"

#include <atomic>

namespace {
// Set on the GUI thread at start; read there and by the upload's zip worker.
std::atomic<KxLessonEvaluations*> g_installed { nullptr };
} // namespace

KxLessonEvaluations* KxLessonEvaluations::installed()
{
    return g_installed.load();
}

void KxLessonEvaluations::install(KxLessonEvaluations* evaluations)
{
    g_installed.store(evaluations);
}
