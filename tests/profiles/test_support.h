/*
 * ScriptedPrompter stands in for the user in tests. It answers yes/no questions from a queue and
 * records every question and warning as caption|text for later checks.
 */
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "profiles/prompter.h"
#include "support/temp_folder.h"

namespace quillo::testing {

// Answers questions from a script and records everything it was shown.
class ScriptedPrompter : public profiles::Prompter {
public:
    explicit ScriptedPrompter(std::vector<bool> answers = {}) : answers_(std::move(answers)) {}

    bool AskYesNo(const std::string& caption, const std::string& text) override {
        questions.push_back(caption + "|" + text);
        // Running out of answers marks a non-fatal test failure and answers no.
        if (answers_.empty()) {
            ADD_FAILURE() << "unexpected question: " << text;
            return false;
        }
        const bool answer = answers_.front();
        // Answers are used front to back, so each one serves exactly one question.
        answers_.erase(answers_.begin());
        return answer;
    }

    void Warn(const std::string& caption, const std::string& text) override {
        warnings.push_back(caption + "|" + text);
    }

    // The answers to the next questions, in order.
    void Answer(std::vector<bool> answers) { answers_ = std::move(answers); }

    std::vector<std::string> questions;
    std::vector<std::string> warnings;

private:
    std::vector<bool> answers_;
};

}  // namespace quillo::testing
