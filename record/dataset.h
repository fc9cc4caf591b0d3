// DIR/dataset_description.json: the record folder described as a schema.org Dataset
// (JSON-LD), every column of every data file among its variables.
#pragma once

#include <string>

namespace record {

// The description this build writes, keeping what an existing one says beyond the
// variables (a name or description someone gave the dataset, other keys).
std::string dataset_description(const std::string& existing);

// What became of DIR/dataset_description.json.
struct DescriptionUpdate {
    enum class Status {
        current,  // it was up to date
        written,  // made or brought up to date, keeping what the researcher added
        damaged,  // a regular file that is not a JSON object: left as it is
        refused,  // a symbolic link, a folder, a device, a FIFO: left alone, the record refused
        failed,   // it could not be written
    } status = Status::current;
    std::string message;  // for damaged, refused and failed: the path and what is wrong
    std::string reason;   // for failed: why, as the host said it
};

// Writes DIR/dataset_description.json when it is missing or not up to date; never through
// a link, never over a file someone edited into something that is not JSON.
DescriptionUpdate update_dataset_description(const std::string& dir);

}  // namespace record
