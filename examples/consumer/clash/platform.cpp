// The consumer's own library named "platform".
int consumer_platform_answer() { return 1; }
