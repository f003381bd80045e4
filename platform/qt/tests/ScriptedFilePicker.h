/*
 * Implements FilePicker so that every picker stays pending: each call records its callback and any
 * offered file types, and the test resolves the oldest pending one later. pickFolder and pickFile
 * share the `open` queue, so answer resolves them first-in first-out across both, while pickFiles
 * has its own queue for answerFiles. A callback is popped before it runs, so a picker it opens
 * queues behind the rest.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/qt/system/FilePicker.h"

namespace jexo::desktop::testing {

// Keeps each picker open until the test answers it.
class ScriptedFilePicker : public FilePicker {
  public:
    void pickFolder(QWidget*, std::function<void(std::optional<QString>)> finished) override {
        open.push_back(std::move(finished));
    }
    void pickFiles(QWidget*, const QString& fileType,
                   std::function<void(std::optional<QStringList>)> finished) override {
        fileTypes.push_back(fileType);
        openFiles.push_back(std::move(finished));
    }
    void pickFile(QWidget*, const QStringList& types,
                  std::function<void(std::optional<QString>)> finished) override {
        fileTypeLists.push_back(types);
        open.push_back(std::move(finished));
    }
    // Returns false when no single-path picker is pending.
    bool answer(std::optional<QString> chosen) {
        if (open.empty()) return false;
        auto finished = std::move(open.front());
        open.pop_front();
        finished(std::move(chosen));
        return true;
    }
    // Returns false when no multi-file picker is pending.
    bool answerFiles(std::optional<QStringList> chosen) {
        if (openFiles.empty()) return false;
        auto finished = std::move(openFiles.front());
        openFiles.pop_front();
        finished(std::move(chosen));
        return true;
    }
    std::deque<std::function<void(std::optional<QString>)>> open;
    std::deque<std::function<void(std::optional<QStringList>)>> openFiles;
    // The file type each file picker offered.
    std::vector<QString> fileTypes;
    // The file types each one-file picker offered.
    std::vector<QStringList> fileTypeLists;
};

}  // namespace jexo::desktop::testing
