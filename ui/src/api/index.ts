// The only place that names core commands: one typed wrapper per command.
export * from './collections';
export * from './library';
export * from './localAuth';
export * from './shell';
export * from './spotify';
export * from './users';
