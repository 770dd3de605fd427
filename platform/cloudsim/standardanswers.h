#pragma once

namespace cloudsim {
class CloudSim;

// Registers the answers of every operation the emulator knows. Each family keeps its answers, and
// the tables of its state, in a file of its own (<family>answers.cpp) with one registration
// function declared here and called from registerStandardAnswers.
void registerStandardAnswers(CloudSim& sim);

// Accounts, their organisations and groups, sign-in and the one-shot account operations
// (accountanswers.cpp); registered first, as every other family checks its callers' sessions.
void registerAccountAnswers(CloudSim& sim);

// Templates of every account (templateanswers.cpp).
void registerTemplateAnswers(CloudSim& sim);

// Lessons and their evaluation records of every account (courseanswers.cpp).
void registerCourseAnswers(CloudSim& sim);

// System messages of every account (messageanswers.cpp).
void registerMessageAnswers(CloudSim& sim);

} // namespace cloudsim
