#pragma once

// Lessons ("courses"): the values the web API exchanges for a lesson.
namespace velmora {

// A lesson's type; 0 is none. Travels as its integer value.
enum CourseType : int {
    CourseTypeNone = 0,
    CourseTypeNew = 1,
    CourseTypeReview = 2,
    CourseTypeExperiment = 3,
    CourseTypeActivity = 4,
    CourseTypeComposition = 5,
    CourseTypeExercise = 6,
    CourseTypeOther = 7,
};

// The learning stage (grade section) of a lesson; 0 is none. Travels as its integer value.
enum LearningStage : int {
    LearningStageNone = 0,
    LearningStagePrimary = 1,
    LearningStageJunior = 2,
    LearningStageSenior = 3,
    LearningStageUniversity = 4,
    LearningStagePreschool = 5,
    LearningStageOther = 6,
};

} // namespace velmora
