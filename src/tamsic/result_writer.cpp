/*
 * Prints the results as text in the order they arrive, with started_ and first_slice_ deciding
 * when the heading and the separators are due.
 */
#include "result_writer.h"

#include "float_text.h"

namespace tamsic {

namespace {

void write_record(std::ostream& out, const SliceLevel& r) {
    out << '[' << r.file_index << ", " << r.slice_index << ", " << format_float(r.level) << ']';
}

}  // namespace

// Writes the heading once, whichever of slice() and finish() comes first.
void ResultWriter::start() {
    if (!started_) out_ << "Slices [";
    started_ = true;
}

void ResultWriter::slice(const SliceLevel& record) {
    start();
    if (!first_slice_) out_ << ", ";
    first_slice_ = false;
    write_record(out_, record);
}

int ResultWriter::finish(const AnalysisResult& result) {
    // Needed when no slice was complete: the line then still opens and reads "Slices []".
    start();
    switch (result.outcome) {
        case AnalysisResult::Outcome::failed: return exit_failure;
        case AnalysisResult::Outcome::not_16_bit:
            // This lands on the slices line, which is still open at this point; no closing bracket
            // precedes it.
            out_ << "Error: Only 16bit sample accepted.(" << result.not_16_bit_path << ")\n";
            return exit_not_16_bit;
        case AnalysisResult::Outcome::done: break;
    }
    const Extremes& e = result.extremes;
    out_ << "]\n";
    out_ << "Maxmin [[" << format_float(e.sample_min) << ", " << format_float(e.sample_max)
         << "], [" << format_float(e.slice_sum_min) << ", " << format_float(e.slice_sum_max)
         << "]]\n";
    // The selection is printed in the order given, and an empty one prints as "Vells []".
    out_ << "Vells [";
    for (std::size_t i = 0; i < result.selection.size(); ++i) {
        if (i > 0) out_ << ", ";
        write_record(out_, result.selection[i]);
    }
    out_ << "]\n";
    return exit_success;
}

}  // namespace tamsic
