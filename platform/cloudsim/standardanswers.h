#pragma once

namespace cloudsim {
class CloudSim;

// Registers the answers of every operation the emulator knows. Each family keeps its answers, and
// the tables of its state, in a file of its own (<family>answers.cpp) with one registration
// function declared here and called from registerStandardAnswers.
void registerStandardAnswers(CloudSim& sim);

// Templates of every account (templateanswers.cpp).
void registerTemplateAnswers(CloudSim& sim);

// Lessons and their evaluation records of every account (courseanswers.cpp).
void registerCourseAnswers(CloudSim& sim);

} // namespace cloudsim
