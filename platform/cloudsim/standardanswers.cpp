#include "platform/cloudsim/standardanswers.h"

#include "platform/cloudsim/cloudsim.h"

namespace cloudsim {

void registerStandardAnswers(CloudSim& sim)
{
    // One line per family, as each family's answers are added.
    registerAccountAnswers(sim);
    registerTemplateAnswers(sim);
    registerCourseAnswers(sim);
    registerMessageAnswers(sim);
}

} // namespace cloudsim
