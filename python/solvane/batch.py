# filled in by the batch step
