#pragma once

#include <string>
#include <vector>

// One MVCP response: its status line, then its body lines, without line
// ends. A response that never came is an empty std::optional, not a response.
class mvcp_response {
public:
    explicit mvcp_response(std::string status_line) { lines_.push_back(std::move(status_line)); }

    // The number the status line starts with; 0 when it starts with none.
    int code() const;
    const std::string& status_line() const { return lines_.front(); }
    // The status line first.
    const std::vector<std::string>& lines() const { return lines_; }
    void add(std::string line) { lines_.push_back(std::move(line)); }
    // Every line followed by "\n".
    std::string text() const;

private:
    std::vector<std::string> lines_;
};

// What the status code says about the body that follows the status line.
enum class response_body { none, one_line, until_empty_line };
response_body body_for_status(int code);
