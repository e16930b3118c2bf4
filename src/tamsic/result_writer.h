#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "analysis_result.h"

namespace tamsic {

// Writes the three result lines: slice records as they complete, then the
// extremes and the selection once the analysis is over.
class ResultWriter : public SliceSink {
public:
    explicit ResultWriter(std::ostream& out) : out_(out) {}

    void slice(const SliceLevel& record) override;
    // Ends the output as the result says and returns the exit status: the
    // closing bracket and the other two lines; the 16-bit error line; or,
    // after a failure (already reported on the error stream), nothing more.
    int finish(const AnalysisResult& result);

private:
    void start();

    std::ostream& out_;
    bool started_ = false;
    bool first_slice_ = true;
};

}  // namespace tamsic
