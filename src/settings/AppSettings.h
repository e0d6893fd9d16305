#pragma once

// The four user settings of one account. The initial values are those of an account that has no
// settings file yet.
struct AppSettings {
    int parallelTask = 2;      // uploads running at the same time, 1 to 5
    bool luping = false;       // ask the service for its lecture-video optimisation on new uploads
    bool autoStart = true;     // start unfinished uploads when the client opens
    bool autoShutDown = false; // power the computer off when the upload list runs empty

    bool operator==(const AppSettings &other) const
    {
        return parallelTask == other.parallelTask && luping == other.luping && autoStart == other.autoStart
               && autoShutDown == other.autoShutDown;
    }
};

constexpr int minParallelTasks = 1;
constexpr int maxParallelTasks = 5;
